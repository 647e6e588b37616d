// The unit cube as one hexahedron, its volume in two physical groups: Gmsh
// writes the hexahedron twice, once with each tag, and each of its faces
// then has the two copies and no other element.
// gmsh -3 -format msh1 one_hex_two_groups.geo
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Transfinite Curve{:} = 2;
Transfinite Surface{:};
Recombine Surface{:};
Transfinite Volume{:};
Physical Volume(1) = {1};
Physical Volume(2) = {1};
Physical Surface(11) = Surface{:};
