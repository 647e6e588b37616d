// Unit square refined towards the corner (0, 0): cells of very different
// sizes, for local time stepping. Boundary tag 11, surface 20.
// gmsh -2 -format msh1 graded_square.geo -o graded_square.msh
Point(1) = {0, 0, 0, 0.03}; Point(2) = {1, 0, 0, 0.3};
Point(3) = {1, 1, 0, 0.3};  Point(4) = {0, 1, 0, 0.3};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
Physical Line(11) = {1, 2, 3, 4}; Physical Surface(20) = {6};
