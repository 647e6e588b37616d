// A ball of radius 0.5 (volume 200) inside the box [-0.8, 0.8]^3 (volume
// 100), meshed coarsely; the box's sides are tag 11, the sphere has no record.
SetFactory("OpenCASCADE");
Mesh.CharacteristicLengthMin = 0.4;
Mesh.CharacteristicLengthMax = 0.5;
Mesh.CharacteristicLengthFromCurvature = 0;
Box(1) = {-0.8, -0.8, -0.8, 1.6, 1.6, 1.6};
Sphere(2) = {0, 0, 0, 0.5};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
s[] = Boundary{Volume{2};};
all[] = Surface{:};
Physical Surface(11) = {all[]};
Physical Surface(11) -= {s[]};
Physical Volume(200) = {2};
Physical Volume(100) = {3};
