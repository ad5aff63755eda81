// JUCE includes jpeglib.h inside a namespace of its own and names `boolean` there. Under MinGW the type
// is windows.h's (rpcndr.h), declared outside that namespace, and libjpeg's Windows jconfig.h leaves it so.
#include_next <jpeglib.h>
using ::boolean;
