// Box [0, 1] x [0, 0.5] x [0, 0.5] of 4 x 2 x 2 hexahedra: the floor y = 0
// tagged 999, the side z = 0 tagged 400, the other sides tagged 1, the
// volume 2.
// gmsh -3 -format msh1 heat_floor_box.geo -o heat_floor_box.msh
Point(1) = {0, 0, 0}; Point(2) = {1, 0, 0}; Point(3) = {1, 0.5, 0}; Point(4) = {0, 0.5, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
Transfinite Line{1, 3} = 5; Transfinite Line{2, 4} = 3;
Transfinite Surface{6}; Recombine Surface{6};
out[] = Extrude {0, 0, 0.5} { Surface{6}; Layers{2}; Recombine; };
Physical Surface(999) = {out[2]};
Physical Surface(400) = {6};
Physical Surface(1) = {out[0], out[3], out[4], out[5]};
Physical Volume(2) = {out[1]};
