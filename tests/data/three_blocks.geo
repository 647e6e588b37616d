// The box [-1, 1] x [-1, 1] x [0, 1.5] in three volumes: the square column
// [-0.3, 0.3]^2 x [0, 1] (volume 200), the rest below z = 1 (volume 100) and
// the layer above z = 1 (volume 300). The column's sides and the plane z = 1
// outside it lie between 100 and the others; no face records.
SetFactory("OpenCASCADE");
Mesh.CharacteristicLengthMin = 0.6;
Mesh.CharacteristicLengthMax = 0.8;
Box(1) = {-1, -1, 0, 2, 2, 1};
Box(2) = {-0.3, -0.3, 0, 0.6, 0.6, 1};
Box(3) = {-1, -1, 1, 2, 2, 0.5};
BooleanFragments{ Volume{1, 3}; Delete; }{ Volume{2}; Delete; }
Physical Volume(100) = {4};
Physical Volume(200) = {2};
Physical Volume(300) = {3};
