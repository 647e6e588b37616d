// Two unit cubes joined along x = 1, one hexahedron each; only the first
// is in a Physical Volume, while every surface is in a Physical Surface:
// Gmsh writes the second cube's faces without its hexahedron.
// gmsh -3 -format msh1 two_boxes_one_listed.geo
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Box(2) = {1, 0, 0, 1, 1, 1};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
Transfinite Curve{:} = 2;
Transfinite Surface{:};
Recombine Surface{:};
Transfinite Volume{:};
Physical Volume(1) = {1};
Physical Surface(11) = Surface{:};
