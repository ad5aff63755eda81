/*
 * Loads the link into an in-process COM object, asks it for target and arguments, and prints both
 * as UTF-8. The exit code is 0 once both lines are converted and printed, 2 for wrong usage and 1
 * for other failures.
 */
#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>

// Reads a shell link (.lnk) through the Windows shell's own IShellLink and prints its target, one line,
// and its arguments, another: what Explorer starts when the entry is clicked.
//   link-target <link>
int wmain (int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: link-target <link>\n", stderr);
        return 2;
    }
    if (FAILED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int rc = 1;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED (CoCreateInstance (CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**> (&link))))
    {
        IPersistFile* file = nullptr;
        if (SUCCEEDED (link->QueryInterface (IID_IPersistFile, reinterpret_cast<void**> (&file))))
        {
            wchar_t target[MAX_PATH] = {};
            wchar_t arguments[1024] = {};
            // GetPath is held to S_OK because S_FALSE, which SUCCEEDED would let through, means
            // that the link has no path. SLGP_RAWPATH leaves environment variables unexpanded.
            if (SUCCEEDED (file->Load (argv[1], STGM_READ)) &&
                link->GetPath (target, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK &&
                SUCCEEDED (link->GetArguments (arguments, 1024)))
            {
                // Room for either text: a UTF-16 unit takes at most three bytes in UTF-8.
                char line[4 * MAX_PATH + 4 * 1024 + 2];
                const int size =
                    WideCharToMultiByte (CP_UTF8, 0, target, -1, line, sizeof line, nullptr, nullptr);
                if (size > 0)
                {
                    std::printf ("%s\n", line);
                    // The length -1 includes the terminator, so empty arguments still convert to
                    // one byte and print as an empty line.
                    if (WideCharToMultiByte (CP_UTF8, 0, arguments, -1, line, sizeof line, nullptr, nullptr) >
                        0)
                    {
                        std::printf ("%s\n", line);
                        rc = 0;
                    }
                }
            }
            file->Release();
        }
        link->Release();
    }
    // Comes after both interfaces are released, as they must not be used once COM is shut down.
    CoUninitialize();
    return rc;
}
