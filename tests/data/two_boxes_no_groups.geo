// Two unit cubes side by side sharing the face x = 1, with no physical
// groups: Gmsh writes every entity with physical id 0, the shared face's
// triangles included.
// gmsh -3 -format msh1 two_boxes_no_groups.geo -o two_boxes_no_groups.msh
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Box(2) = {1, 0, 0, 1, 1, 1};
Coherence;
Mesh.CharacteristicLengthMin = 2;
Mesh.CharacteristicLengthMax = 2;
