// The square [-5, 5]^2 with its opposite sides periodic (Gmsh writes their
// vertex pairs in a $Periodic section): gmsh -2 -format msh1 periodic_square.geo
SetFactory("OpenCASCADE");
Rectangle(1) = {-5, -5, 0, 10, 10};
Mesh.CharacteristicLengthMin = 2.5;
Mesh.CharacteristicLengthMax = 2.5;
Periodic Curve{2} = {4} Translate{10, 0, 0};
Periodic Curve{3} = {1} Translate{0, 10, 0};
Physical Surface(1) = {1};
Physical Curve(11) = {1, 2, 3, 4};
