// Channel [0, 1.5] x [0, 1] x [0, 0.25] of 6 x 4 x 1 hexahedra: the sides
// y = 0 and y = 1 tagged 400, the ends x = 0 and 1.5 tagged 12, the sides
// z = 0 and 0.25 tagged 200, the volume 1.
// gmsh -3 -format msh1 wall_channel.geo -o wall_channel.msh
Point(1) = {0, 0, 0}; Point(2) = {1.5, 0, 0}; Point(3) = {1.5, 1, 0}; Point(4) = {0, 1, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
Transfinite Line{1, 3} = 7; Transfinite Line{2, 4} = 5;
Transfinite Surface{6}; Recombine Surface{6};
out[] = Extrude {0, 0, 0.25} { Surface{6}; Layers{1}; Recombine; };
Physical Surface(200) = {6, out[0]};
Physical Surface(400) = {out[2], out[4]};
Physical Surface(12) = {out[3], out[5]};
Physical Volume(1) = {out[1]};
