/* A polkit authentication agent that dismisses every request, as a user who closes the desktop's password
   dialog. It starts the program it is given and registers for that process before the program begins, so
   that polkit asks this agent for whatever the program (or a pkexec it starts) needs.
     dismissing-agent PROGRAM [ARGUMENT]...
   Ends with the program's exit code; says on standard error how many requests it dismissed. */
#include <gio/gio.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const gchar agentInterface[] =
    "<node><interface name='org.freedesktop.PolicyKit1.AuthenticationAgent'>"
    "<method name='BeginAuthentication'>"
    "<arg type='s' name='action_id' direction='in'/><arg type='s' name='message' direction='in'/>"
    "<arg type='s' name='icon_name' direction='in'/><arg type='a{ss}' name='details' direction='in'/>"
    "<arg type='s' name='cookie' direction='in'/><arg type='a(sa{sv})' name='identities' direction='in'/>"
    "</method>"
    "<method name='CancelAuthentication'><arg type='s' name='cookie' direction='in'/></method>"
    "</interface></node>";

static const gchar agentPath[] = "/com/vantorel/SentroxTest/DismissingAgent";

static int dismissed;
static int programStatus = -1;

static void answer (GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* call, gpointer data)
{
    (void) bus, (void) sender, (void) path, (void) interface, (void) parameters, (void) data;

    if (g_strcmp0 (method, "BeginAuthentication") == 0)
    {
        ++dismissed;
        g_dbus_method_invocation_return_dbus_error (call, "org.freedesktop.PolicyKit1.Error.Cancelled",
                                                    "The user dismissed the dialog");
        return;
    }

    g_dbus_method_invocation_return_value (call, NULL);
}

/* The process's start time as polkit identifies a process by it: field 22 of /proc/PID/stat. */
static guint64 startTimeOf (pid_t pid)
{
    gchar* path = g_strdup_printf ("/proc/%d/stat", (int) pid);
    gchar* stat = NULL;
    guint64 start = 0;

    if (g_file_get_contents (path, &stat, NULL, NULL))
    {
        /* The name in parentheses may hold blanks: count the fields after its end. */
        const gchar* field = strrchr (stat, ')');

        for (int number = 2; field != NULL && number < 22; ++number)
            field = strchr (field + 1, ' ');

        if (field != NULL)
            start = g_ascii_strtoull (field + 1, NULL, 10);
    }

    g_free (stat);
    g_free (path);
    return start;
}

static void programEnded (GPid pid, gint status, gpointer loop)
{
    (void) pid;
    programStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    g_main_loop_quit (loop);
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf (stderr, "usage: dismissing-agent PROGRAM [ARGUMENT]...\n");
        return 2;
    }

    int go[2];

    if (pipe (go) != 0)
        return 125;

    const pid_t program = fork();

    if (program < 0)
        return 125;

    if (program == 0)
    {
        close (go[1]);
        char byte = 0;

        /* Nothing to read: the agent could not register, and the program must not run without it. */
        if (read (go[0], &byte, 1) != 1)
            _exit (125);

        execvp (argv[1], argv + 1);
        _exit (127);
    }

    close (go[0]);
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync (G_BUS_TYPE_SYSTEM, NULL, &error);
    GDBusNodeInfo* node = bus != NULL ? g_dbus_node_info_new_for_xml (agentInterface, &error) : NULL;
    const GDBusInterfaceVTable calls = { answer, NULL, NULL, { 0 } };

    if (node == NULL || g_dbus_connection_register_object (bus, agentPath, node->interfaces[0], &calls, NULL,
                                                           NULL, &error) == 0)
    {
        fprintf (stderr, "dismissing-agent: %s\n", error->message);
        kill (program, SIGKILL);
        return 125;
    }

    GVariantBuilder process;
    g_variant_builder_init (&process, G_VARIANT_TYPE ("a{sv}"));
    g_variant_builder_add (&process, "{sv}", "pid", g_variant_new_uint32 ((guint32) program));
    g_variant_builder_add (&process, "{sv}", "start-time", g_variant_new_uint64 (startTimeOf (program)));
    GVariant* registered = g_dbus_connection_call_sync (
        bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent",
        g_variant_new ("((sa{sv})ss)", "unix-process", &process, "C", agentPath), NULL,
        G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);

    if (registered == NULL)
    {
        fprintf (stderr, "dismissing-agent: polkit did not take the agent: %s\n", error->message);
        kill (program, SIGKILL);
        return 125;
    }

    g_variant_unref (registered);
    GMainLoop* loop = g_main_loop_new (NULL, FALSE);
    g_child_watch_add (program, programEnded, loop);

    if (write (go[1], "g", 1) != 1)
        kill (program, SIGKILL);

    close (go[1]);
    g_main_loop_run (loop);
    fprintf (stderr, "dismissing-agent: dismissed %d request(s)\n", dismissed);
    g_main_loop_unref (loop);
    g_dbus_node_info_unref (node);
    g_object_unref (bus);
    return programStatus;
}
