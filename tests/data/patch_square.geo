// The periodic square [-5, 5]^2 of the isentropic vortex with a patch of
// cells five times finer where the vortex passes by t = 1 (opposite sides
// meshed alike): several local time levels. Boundary tag 11.
// gmsh -2 -format msh1 patch_square.geo -o patch_square.msh
lc = 2.0; lf = 0.4;
Point(1) = {-5,-5,0,lc}; Point(2) = {5,-5,0,lc}; Point(3) = {5,5,0,lc}; Point(4) = {-5,5,0,lc};
Line(1) = {1,2}; Line(2) = {2,3}; Line(3) = {4,3}; Line(4) = {1,4};
Point(5) = {-1.5,-1.5,0,lf}; Point(6) = {2.5,-1.5,0,lf}; Point(7) = {2.5,2.5,0,lf}; Point(8) = {-1.5,2.5,0,lf};
Line(5) = {5,6}; Line(6) = {6,7}; Line(7) = {7,8}; Line(8) = {8,5};
Line Loop(1) = {1,2,-3,-4}; Line Loop(2) = {5,6,7,8};
Plane Surface(1) = {1,2}; Plane Surface(2) = {2};
Periodic Line {3} = {1} Translate {0,10,0};
Periodic Line {2} = {4} Translate {10,0,0};
Physical Line(11) = {1,2,3,4}; Physical Surface(1) = {1,2};
