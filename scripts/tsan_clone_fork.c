/* Linked into every program of scripts/tsan.sh's build: a process Qt starts is made by a plain
 * fork there, not by a clone that shares the parent's memory.
 *
 * Qt (QProcess) starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in the
 * parent's memory until it runs the program. ThreadSanitizer's runtime (GCC 12's) sets itself up
 * for the child of every clone it sees as for the child of a fork, and with CLONE_VM it does that
 * in the parent's own state: afterwards the parent forgets what came before the start (a correct
 * hand-over from before it is reported as a race) and takes itself for a forked child (its next
 * new thread ends it: "starting new threads after multi-threaded fork"). Without those two flags
 * the clone is a fork, which the runtime follows soundly; the child only runs the program, so
 * nothing else changes.
 *
 * Calls to clone from the libraries land here, before the sanitizer's own clone, which this then
 * calls. Threads are not started through this function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*clone_function)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list more;
    va_start(more, arg);
    pid_t *parent_tid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *child_tid = va_arg(more, pid_t *);
    va_end(more);
    static clone_function next;
    if (!next)
        next = (clone_function)dlsym(RTLD_NEXT, "clone");
    const int vfork_like = CLONE_VM | CLONE_VFORK;
    if ((flags & vfork_like) == vfork_like && !(flags & CLONE_THREAD))
        flags &= ~vfork_like;
    return next(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
