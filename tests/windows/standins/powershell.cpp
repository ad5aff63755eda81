#include "world/DeviceView.h"
#include "world/WorldFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

// Stand-in for Windows PowerShell under Wine, installed over Wine's stub at
// C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe. It answers "-Command <script>" for exactly the
// program's four PnP scripts, from the devices the registry holds, and refuses any other script as
// PowerShell refuses what it cannot run, so that a changed script fails instead of being answered loosely.

namespace
{
using wineworld::Node;

std::string lower (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return text;
}

/** The inside of a single-quoted string: a doubled quote is one. */
std::string unquoted (const std::string& text)
{
    // Expects text captured by the quoted pattern in run, where quotes occur only in pairs. The
    // first of a pair is copied and the second skipped, so "it''s" becomes "it's".
    std::string result;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        result += text[i];

        if (text[i] == '\'')
            ++i;
    }

    return result;
}

/** PowerShell's wildcards, without regard to case: * any run, ? one character, [a-z] one of a set, ` escapes.
 */
bool wildcardMatches (const std::string& pattern, std::size_t p, const std::string& text, std::size_t t)
{
    const auto same = [] (char a, char b)
    { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); };

    while (p < pattern.size())
    {
        const auto c = pattern[p];

        if (c == '*')
        {
            // Tries each possible length for the star, from nothing up to the whole remaining
            // text, and lets the recursion match the rest of the pattern. Including text.size()
            // lets a trailing star match an empty rest.
            for (auto rest = t; rest <= text.size(); ++rest)
                if (wildcardMatches (pattern, p + 1, text, rest))
                    return true;

            return false;
        }

        // Anything but a star needs one character of text, so this also guards the reads of
        // text[t] below.
        if (t == text.size())
            return false;

        if (c == '?')
        {
            ++p, ++t;
            continue;
        }

        if (c == '[')
        {
            const auto end = pattern.find (']', p + 1);

            if (end == std::string::npos)
                return false;

            bool inSet = false;

            for (auto i = p + 1; i < end; ++i)
            {
                // A hyphen makes a range only with a character on both sides inside the brackets;
                // otherwise it is an ordinary member of the set. "[a-c]" takes b, while "[a-]"
                // takes a or the hyphen.
                if (i + 2 < end && pattern[i + 1] == '-')
                {
                    const auto x = std::tolower ((unsigned char) text[t]);
                    inSet = inSet || (x >= std::tolower ((unsigned char) pattern[i]) &&
                                      x <= std::tolower ((unsigned char) pattern[i + 2]));
                    i += 2;
                }
                else
                {
                    inSet = inSet || same (pattern[i], text[t]);
                }
            }

            if (! inSet)
                return false;

            p = end + 1, ++t;
            continue;
        }

        // A backtick makes the next character literal, so "`*" matches only a star. At the very
        // end of the pattern it stands for itself.
        const auto literal = c == '`' && p + 1 < pattern.size() ? pattern[++p] : c;

        if (! same (literal, text[t]))
            return false;

        ++p, ++t;
    }

    // The pattern must cover the whole text: "USB" does not match "USB Serial", but "USB*" does.
    return t == text.size();
}

bool hasWildcard (const std::string& pattern)
{
    return pattern.find_first_of ("*?[") != std::string::npos;
}

void print (const std::string& line)
{
    // PowerShell ends each string it prints with CRLF; the C runtime's text mode adds the CR.
    std::printf ("%s\n", line.c_str());
}

/** PowerShell's words for a query that a non-wildcard value finds nothing with, on standard error. */
void notFound (const char* cmdlet, const std::string& where)
{
    std::fprintf (
        stderr,
        "%s : No matching Win32_PnPEntity objects found by CIM query for instances of the "
        "ROOT\\cimv2\\Win32_PnPEntity class on the  CIM server: SELECT * FROM Win32_PnPEntity  WHERE "
        "%s. Verify query parameters and retry.\n"
        "    + CategoryInfo          : ObjectNotFound: (Win32_PnPEntity:String) [%s], "
        "CimJobException\n"
        "    + FullyQualifiedErrorId : CmdletizationQuery_NotFound,%s\n",
        cmdlet, where.c_str(), cmdlet, cmdlet);
}

/** Get-PnpDevice -Class Ports -FriendlyName <pattern>. */
std::vector<Node> portsNamed (const std::string& pattern)
{
    std::vector<Node> found;
    // Keeps "no port at all" apart from "no port of that name", as the two are reported with
    // different queries, and the first is reported even for a wildcard.
    bool anyPort = false;

    for (auto& node : wineworld::knownDevices())
    {
        if (lower (wineworld::classNameOf (node.classGuid)) != "ports")
            continue;

        anyPort = true;

        if (wildcardMatches (pattern, 0, node.name, 0))
            found.push_back (std::move (node));
    }

    // A value without wildcards that matches nothing is an error; a wildcard that matches nothing is not.
    if (! anyPort)
        notFound ("Get-PnpDevice", "((PNPClass = 'Ports'))");
    else if (found.empty() && ! hasWildcard (pattern))
        notFound ("Get-PnpDevice", "((FriendlyName LIKE '" + pattern + "')) AND ((PNPClass = 'Ports'))");

    return found;
}

/** (Get-PnpDeviceProperty -InstanceId <instances> -KeyName 'DEVPKEY_Device_Parent').Data; false after an
    error. */
bool printParents (const std::vector<std::string>& instances)
{
    bool allFound = true;

    for (const auto& instance : instances)
    {
        // An unknown instance is reported and skipped, so the remaining ones are still answered. A
        // known device without a parent prints nothing and is no error.
        if (! wineworld::nodeOf (instance))
        {
            notFound ("Get-PnpDeviceProperty", "((DeviceId LIKE '" + instance + "'))");
            allFound = false;
            continue;
        }

        if (const auto parent = wineworld::parentOf (instance))
            print (*parent);
    }

    return allFound;
}

// Returns its status rather than exiting, so run can pass it on to main.
int refuse (const std::string& script)
{
    std::fprintf (stderr,
                  "At line:1 char:1\n+ %s\n+ ~\nThe script is not one this computer can run.\n"
                  "    + CategoryInfo          : ParserError: (:) [], ParentContainsErrorRecordException\n"
                  "    + FullyQualifiedErrorId : UnexpectedToken\n",
                  script.c_str());
    return 1;
}

int run (const std::string& script)
{
    // The only capturing group in each pattern below, so the value is always match[1]. It is
    // captured with its quotes still doubled and has to go through unquoted before use.
    static const std::string quoted = "'((?:[^']|'')*)'";
    static const std::string parentProperty = "-KeyName 'DEVPKEY_Device_Parent'\\)\\.Data";
    static const std::regex byIdentity (
        "\\$d = Get-PnpDevice \\| Where-Object \\{ \\$_\\.InstanceId -match " + quoted +
        " \\}; if\\(\\$d\\)\\{ \\$d\\[0\\]\\.InstanceId \\}");
    static const std::regex parentOf ("\\(Get-PnpDeviceProperty -InstanceId " + quoted + " " +
                                      parentProperty);
    static const std::regex portInstance ("\\$d = Get-PnpDevice -Class Ports -FriendlyName " + quoted +
                                          "; if\\(\\$d\\)\\{ \\$d\\[0\\]\\.InstanceId \\}");
    static const std::regex portParent (
        "\\$d = Get-PnpDevice -Class Ports -FriendlyName " + quoted +
        "; if\\(\\$d\\)\\{ \\(Get-PnpDeviceProperty -InstanceId \\$d\\.InstanceId " + parentProperty +
        " \\}");
    std::smatch match;

    // regex_match must cover the entire script, so an extra blank or a changed word fails all four
    // patterns and ends in refuse.
    if (std::regex_match (script, match, byIdentity))
    {
        std::regex pattern;

        try
        {
            // PowerShell's -match ignores case and finds its pattern anywhere in the text, hence
            // icase here and regex_search below.
            pattern = std::regex (unquoted (match[1]), std::regex::icase);
        }
        catch (const std::regex_error&)
        {
            std::fprintf (stderr, "parsing \"%s\" - the pattern is not a regular expression.\n",
                          unquoted (match[1]).c_str());
            return 1;
        }

        for (const auto& node : wineworld::knownDevices())
        {
            if (std::regex_search (node.instance, pattern))
            {
                print (node.instance);
                // The script prints only $d[0], so the first hit is the answer. Without a hit
                // nothing is printed and the status is still 0, as the script's if simply skips.
                break;
            }
        }

        return 0;
    }

    // Here the property query is the whole script, so its failure becomes the exit status.
    if (std::regex_match (script, match, parentOf))
        return printParents ({ unquoted (match[1]) }) ? 0 : 1;

    if (std::regex_match (script, match, portInstance))
    {
        // An empty list has already been reported by portsNamed where an error is due; the status
        // stays 0 either way.
        if (const auto ports = portsNamed (unquoted (match[1])); ! ports.empty())
            print (ports[0].instance);

        return 0;
    }

    if (std::regex_match (script, match, portParent))
    {
        std::vector<std::string> instances;

        // The script passes $d.InstanceId without an index, so every matching port is asked for
        // its parent, not just the first.
        for (const auto& port : portsNamed (unquoted (match[1])))
            instances.push_back (port.instance);

        // The result is left unused: as with the other port script, the status is 0 even after an
        // error text.
        if (! instances.empty())
            printParents (instances);

        return 0;
    }

    return refuse (script);
}
} // namespace

int main()
{
    const auto folder = wineworld::startStandIn ("powershell.exe");

    if (! folder)
        return 3;

    const auto words = wineworld::arguments();

    // The option is taken in any case but only in full, and at least one word of script must
    // follow it, which makes words[1] below valid.
    if (words.size() < 2 || lower (words[0]) != "-command")
    {
        std::fprintf (stderr, "powershell stand-in: only -Command <script> is taken\n");
        return 1;
    }

    // Everything after -Command is the script, its words joined by blanks.
    std::string script = words[1];

    // Words that the command line split apart are rejoined with single blanks, which is the
    // spacing the patterns in run expect.
    for (std::size_t i = 2; i < words.size(); ++i)
        script += " " + words[i];

    return run (script);
}
