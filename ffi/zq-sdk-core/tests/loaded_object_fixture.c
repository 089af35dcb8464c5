/* A small library for the tests of the loaded-object reader: it has a
   soname, needs the C library, defines one function and calls one of the C
   library's through a symbol slot. */

#include <unistd.h>

int zq_fixture_process_id(void);

int zq_fixture_process_id(void) { return (int)getpid(); }
