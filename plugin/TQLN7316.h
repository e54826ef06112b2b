/* The two functions that the host looks up by name. */
#ifndef TQLN7316_H
#define TQLN7316_H

#if defined(_WIN32)
#define TQLN7316_API __declspec(dllexport)
#else
#define TQLN7316_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the name buffer with the name of user parameter number name[0]
   ("Transmission" for 1, empty otherwise). Returns 0. */
TQLN7316_API int UserParamNames(char* name);

/* One scatter event on the data block of at least 300 doubles. Returns 0 with
   the scattered direction in slots 4, 5, 6, or -1 with them untouched. */
TQLN7316_API int UserScatterDefinition(double* data);

#ifdef __cplusplus
}
#endif

#endif
