// [0, 2] x [0, 1]: triangles on the left half, quadrilaterals (recombined,
// unstructured) on the right; sides tagged 11 (bottom), 12, 13, 14.
// gmsh -2 -format msh1 mixed_tri_quad.geo -o mixed_tri_quad.msh
lc = 0.3;
Point(1) = {0, 0, 0, lc}; Point(2) = {1, 0, 0, lc}; Point(3) = {2, 0, 0, lc};
Point(4) = {2, 1, 0, lc}; Point(5) = {1, 1, 0, lc}; Point(6) = {0, 1, 0, lc};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 5};
Line(5) = {5, 6}; Line(6) = {6, 1}; Line(7) = {2, 5};
Line Loop(1) = {1, 7, 5, 6}; Plane Surface(1) = {1};
Line Loop(2) = {2, 3, 4, -7}; Plane Surface(2) = {2};
Recombine Surface{2};
Physical Line(11) = {1, 2}; Physical Line(12) = {3}; Physical Line(13) = {4, 5}; Physical Line(14) = {6};
Physical Surface(100) = {1, 2};
