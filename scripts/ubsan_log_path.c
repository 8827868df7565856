/* Linked into every program of scripts/sanitize.sh's build: makes UndefinedBehaviorSanitizer
 * write its reports to the log_path of UBSAN_OPTIONS.
 *
 * GCC links AddressSanitizer and UndefinedBehaviorSanitizer as two libraries, each with its own
 * report file. The UBSan library sets its report path through a function that both libraries
 * export, so the call lands in the ASan library and UBSan's own reports stay on standard error,
 * where a test that expects a tool's failure message reads them as that message. This sets the
 * path in the UBSan library itself, found through its own handle. Without that library (Clang
 * links both sanitizers as one runtime, which already honours log_path) it does nothing. */
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void ubsan_log_path(void)
{
    const char *options = getenv("UBSAN_OPTIONS");
    const char *found = options ? strstr(options, "log_path=") : NULL;
    /* Only a whole option: at the start or after a separator. */
    while (found && found != options && found[-1] != ':' && found[-1] != ' ')
        found = strstr(found + 1, "log_path=");
    if (!found)
        return;
    found += strlen("log_path=");
    char path[4096];
    const size_t length = strcspn(found, ": ");
    if (length == 0 || length >= sizeof path)
        return;
    memcpy(path, found, length);
    path[length] = '\0';

    void *ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!ubsan)
        return;
    void (*set_report_path)(const char *) = (void (*)(const char *))dlsym(ubsan, "__sanitizer_set_report_path");
    if (set_report_path)
        set_report_path(path);
    dlclose(ubsan);
}
