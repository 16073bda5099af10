/* The discovery benchmark's peer: a GUPnP control point (libgupnp's GUPnPControlPoint) on
 * ssdp:all, run as its users run one: a context on one interface, the control point with its
 * device-proxy-available signal, the resource browser active, the GLib main loop. GUPnP
 * announces a device once it has fetched and parsed its description. One line per device, the
 * first time it is announced: "ready <CLOCK_MONOTONIC seconds>.<nanoseconds> <UDN>"; the
 * program ends when it has announced COUNT devices or after SECONDS.
 *   gupnp-control-point INTERFACE SECONDS COUNT
 */
#include <libgupnp/gupnp.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct {
    GMainLoop *loop;
    GHashTable *seen; /* UDNs announced so far */
    guint count;      /* devices wanted */
} Round;

static void on_available(GUPnPControlPoint *cp, GUPnPDeviceProxy *proxy, gpointer data) {
    Round *round = data;
    const char *udn = gupnp_device_info_get_udn(GUPNP_DEVICE_INFO(proxy));
    struct timespec now;
    (void)cp;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (udn == NULL || g_hash_table_contains(round->seen, udn)) return;
    g_hash_table_add(round->seen, g_strdup(udn));
    printf("ready %lld.%09ld %s\n", (long long)now.tv_sec, now.tv_nsec, udn);
    fflush(stdout);
    if (g_hash_table_size(round->seen) >= round->count) g_main_loop_quit(round->loop);
}

static gboolean on_time_up(gpointer data) {
    g_main_loop_quit(((Round *)data)->loop);
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
    GError *error = NULL;
    GUPnPContext *context;
    GUPnPControlPoint *cp;
    Round round;
    if (argc != 4) {
        fprintf(stderr, "usage: %s INTERFACE SECONDS COUNT\n", argv[0]);
        return 2;
    }
    context = gupnp_context_new_full(argv[1], NULL, 0, GSSDP_UDA_VERSION_1_0, &error);
    if (context == NULL) {
        fprintf(stderr, "no context on %s: %s\n", argv[1], error ? error->message : "?");
        return 1;
    }
    round.loop = g_main_loop_new(NULL, FALSE);
    round.seen = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    round.count = (guint)atoi(argv[3]);
    cp = gupnp_control_point_new(context, "ssdp:all");
    g_signal_connect(cp, "device-proxy-available", G_CALLBACK(on_available), &round);
    gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(cp), TRUE);
    g_timeout_add_seconds((guint)atoi(argv[2]), on_time_up, &round);
    g_main_loop_run(round.loop);
    g_object_unref(cp);
    g_object_unref(context);
    g_hash_table_destroy(round.seen);
    g_main_loop_unref(round.loop);
    return 0;
}
