// Prints the folder that the updater reads its tools and firmware images from, worked out as the program
// does it, so that a test can start it the ways a user does: through its link in the PATH, from any
// working directory.
#include "wrapper/Subprocess.h"

#include <iostream>

int main()
{
    std::cout << appDirectory().getFullPathName() << '\n';
    return 0;
}
