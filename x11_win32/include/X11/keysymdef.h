/* Keysym values live in keysym.h in this build; this name is kept for code including it. */
#include <X11/keysym.h>
