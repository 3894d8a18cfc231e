// TESSEL_THREAD_STATE: how the plug-in declares a thread-local variable.
//
// Why: a loaded module's thread-local variables normally get a block from
// the allocator on each thread's first use of them (__tls_get_addr), and the
// audio side never allocates; a pool host may start a render thread while it
// plays, and that thread's first event list, parameter write or block would
// pay it. Declared with this, a variable lives in the static block each
// thread is given when it starts (the initial-exec model) and is read with
// no call at all.
//
// The cost: the loader keeps only a small reserve of that static room for
// modules loaded after a program starts (a few hundred bytes in all, for
// every such module of the process), and a module that finds it spent
// cannot be loaded. Once one variable uses the model, all of the plug-in's
// thread-local variables go there, so each is a small counter declared with
// this, and none other is thread_local (docs/threads.md says what they take;
// the audio rules hold them to a budget).
#pragma once

#define TESSEL_THREAD_STATE thread_local __attribute__((tls_model("initial-exec")))
