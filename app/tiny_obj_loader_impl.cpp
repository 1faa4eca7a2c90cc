// The one translation unit that compiles the OBJ parser's implementation, in
// double precision (the definition comes from the build for every file of the
// library, so all of them agree on the parser's number type).
#ifndef TINYOBJLOADER_USE_DOUBLE
#define TINYOBJLOADER_USE_DOUBLE
#endif
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
