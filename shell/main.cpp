// Entry point of the program.
#include "shell/OrvanteqTamblinApp.h"

wxIMPLEMENT_APP(COrvanteqTamblinApp);
