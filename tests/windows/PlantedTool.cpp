#include <cstdio>

// A program under a system tool's name, planted where a search by bare name would find it first.
int main()
{
    std::puts ("planted");
    return 0;
}
