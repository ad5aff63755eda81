#pragma once

/** Puts back what a caller may have set for this process and its children before pkexec or sudo started
    it as root: the file creation mask, the signal mask, ignored or caught signals and the resource limits.
    A file size limit of 0 would otherwise kill the run halfway through the rule with SIGXFSZ, an ignored
    SIGCHLD would hide how udevadm ended. Call it first. */
void resetInheritedSettings();
