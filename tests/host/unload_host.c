/*
 * A host that unloads the library after using it: loads MODULE (a host
 * program built as a module, linked against the library, with its main
 * named zq_example_main), runs it with the remaining arguments, unloads the
 * module and with it its reference to the library, then stays alive for
 * SECONDS. A thread of the library left running in unmapped code would end
 * the process within that time; under the sanitizers anything lost with the
 * unload is reported as a leak at exit.
 *
 * Usage: unload_host MODULE SECONDS [ARGUMENT...]; ends with the module's
 * status.
 */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <threads.h>

typedef int (*ModuleMain)(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s MODULE SECONDS [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  ModuleMain module_main;
  *(void**)&module_main = dlsym(module, "zq_example_main");
  if (module_main == NULL) {
    fprintf(stderr, "%s has no zq_example_main\n", argv[1]);
    return 2;
  }
  const struct timespec alive = {atoi(argv[2]), 0};
  /* The module sees its own path as the program's name. */
  argv[2] = argv[1];
  const int status = module_main(argc - 2, argv + 2);
  /* The module's last continuation may have run on a delivery thread that
   * has not yet returned from it: the module saw what it did, not its
   * return, and the library does not wait for that. Give it a moment before
   * the module's code goes. */
  const struct timespec settle = {0, 200 * 1000 * 1000};
  thrd_sleep(&settle, NULL);
  if (dlclose(module) != 0) {
    fprintf(stderr, "cannot unload %s: %s\n", argv[1], dlerror());
    return 2;
  }
  void* library = dlopen("libzq_uniffi_core.so.1", RTLD_NOW | RTLD_NOLOAD);
  printf("unloaded; the library stays %s\n", library != NULL ? "mapped" : "unmapped");
  fflush(stdout);
  if (library != NULL) dlclose(library);
  thrd_sleep(&alive, NULL);
  return status;
}
