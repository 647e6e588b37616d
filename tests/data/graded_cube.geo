// Unit cube of tetrahedra refined towards the corner (0, 0, 0), for local
// time stepping. Boundary tag 11, volume 20.
// gmsh -3 -format msh1 graded_cube.geo -o graded_cube.msh
Point(1) = {0, 0, 0, 0.08}; Point(2) = {1, 0, 0, 0.5};
Point(3) = {1, 1, 0, 0.5};  Point(4) = {0, 1, 0, 0.5};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
out[] = Extrude {0, 0, 1} { Surface{6}; };
Physical Surface(11) = {6, out[0], out[2], out[3], out[4], out[5]};
Physical Volume(20) = {out[1]};
