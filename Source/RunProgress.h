#pragma once

/** What one run of the workflow has brought up to date. A board found in DFU mode has its main firmware
    written first and its wireless module looked at after, so each stage's end asks what is still due
    instead of assuming the usual order. Message thread. */
struct RunProgress
{
    bool moduleUpToDate = false;
    bool firmwareWritten = false;
};
