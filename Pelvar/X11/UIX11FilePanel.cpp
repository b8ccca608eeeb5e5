// The file panels shown in real X11 windows.
