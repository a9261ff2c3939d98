// Least bodies of the camera operations whose own code is not written yet;
// each lets a level load and run. None are left: the camera is in
// g_camera.cpp.
