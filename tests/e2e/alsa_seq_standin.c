/* A stand-in for the ALSA sequencer calls RetroArch's "alsa" MIDI driver
 * makes, for machines without sound devices. Preloaded into RetroArch
 * (LD_PRELOAD), it offers one sequencer port and connects the driver to it:
 *
 * - what the driver sends (snd_seq_event_output) is appended to the file
 *   named by DK_SEQ_OUT, one line per event: its scheduled time in seconds
 *   (the queue's real time the driver stamps it with), the wall-clock time
 *   it was handed over at (seconds of CLOCK_MONOTONIC), its kind and its
 *   bytes in hex, e.g. "0.016666000 812.331202 noteon 99 24 64" or
 *   "0.020833000 812.331202 sysex f8";
 * - what the driver reads (snd_seq_event_input) comes from the file named by
 *   DK_SEQ_IN, which a test appends lines to while RetroArch runs, one event
 *   each: "noteon CH NOTE VEL", "noteoff CH NOTE VEL", "controller CH PARAM
 *   VALUE", "clock", "start", "continue", "stop", "songpos SIXTEENTHS" (the
 *   sequencer's own event kinds) or "sysex HH HH ..." (raw bytes, as the
 *   driver sends anything but channel messages), channels 0..15; one event
 *   per call, in order, and none (-EAGAIN) until a whole line is there.
 *
 * The port's name is DK_SEQ_PORT_NAME, "Drum Kit Test Port" by default.
 * Built against libasound2-dev's header; the sequencer's records behind its
 * opaque types are this file's own. */
#include <alsa/asoundlib.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define STANDIN_CLIENT 20
#define STANDIN_PORT 0
#define OWN_CLIENT 128
#define LINE_BYTES 256
#define SYSEX_BYTES 64

struct _snd_seq {
    int opened;
};
struct _snd_seq_client_info {
    int client;
};
struct _snd_seq_port_info {
    int client, port;
};
struct _snd_seq_port_subscribe {
    snd_seq_addr_t sender, dest;
};

static struct _snd_seq seq;
static int next_port_id;

/* ---- Input: lines of DK_SEQ_IN ------------------------------------------------ */

static long in_offset;  /* bytes of the input file already taken */
static snd_seq_event_t in_event;
static unsigned char in_sysex[SYSEX_BYTES];

/* The next whole line of the input file into line (terminated), or 0. */
static int next_line(char *line)
{
    const char *path = getenv("DK_SEQ_IN");
    if (!path)
        return 0;
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t got = pread(fd, line, LINE_BYTES - 1, in_offset);
    close(fd);
    if (got <= 0)
        return 0;
    line[got] = 0;
    char *end = strchr(line, '\n');
    if (!end)
        return 0;
    *end = 0;
    in_offset += (long)(end - line) + 1;
    return 1;
}

struct Kind {
    const char *name;
    snd_seq_event_type_t type;
};

static const struct Kind KINDS[] = {
    {"noteon", SND_SEQ_EVENT_NOTEON},       {"noteoff", SND_SEQ_EVENT_NOTEOFF},
    {"controller", SND_SEQ_EVENT_CONTROLLER}, {"clock", SND_SEQ_EVENT_CLOCK},
    {"start", SND_SEQ_EVENT_START},         {"continue", SND_SEQ_EVENT_CONTINUE},
    {"stop", SND_SEQ_EVENT_STOP},           {"songpos", SND_SEQ_EVENT_SONGPOS},
    {"sysex", SND_SEQ_EVENT_SYSEX},
};
#define NUM_KINDS (sizeof KINDS / sizeof KINDS[0])

/* Fills in_event from one line; 0 for a line it does not know. */
static int parse_event(char *line)
{
    char *save = NULL;
    const char *word = strtok_r(line, " ", &save);
    if (!word)
        return 0;
    memset(&in_event, 0, sizeof in_event);
    size_t k = 0;
    while (k < NUM_KINDS && strcmp(KINDS[k].name, word) != 0)
        k++;
    if (k == NUM_KINDS)
        return 0;
    in_event.type = KINDS[k].type;
    in_event.source.client = STANDIN_CLIENT;
    in_event.source.port = STANDIN_PORT;
    long v[3] = {0, 0, 0};
    int n = 0;
    const char *arg;
    while ((arg = strtok_r(NULL, " ", &save)) && n < SYSEX_BYTES) {
        long x = strtol(arg, NULL, in_event.type == SND_SEQ_EVENT_SYSEX ? 16 : 10);
        if (in_event.type == SND_SEQ_EVENT_SYSEX)
            in_sysex[n] = (unsigned char)x;
        else if (n < 3)
            v[n] = x;
        n++;
    }
    switch (in_event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
        in_event.data.note.channel = (unsigned char)v[0];
        in_event.data.note.note = (unsigned char)v[1];
        in_event.data.note.velocity = (unsigned char)v[2];
        break;
    case SND_SEQ_EVENT_CONTROLLER:
        in_event.data.control.channel = (unsigned char)v[0];
        in_event.data.control.param = (unsigned)v[1];
        in_event.data.control.value = (int)v[2];
        break;
    case SND_SEQ_EVENT_SONGPOS:
        in_event.data.control.value = (int)v[0];
        break;
    case SND_SEQ_EVENT_SYSEX:
        in_event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        in_event.data.ext.len = (unsigned)n;
        in_event.data.ext.ptr = in_sysex;
        break;
    default:
        break;
    }
    return 1;
}

int snd_seq_event_input(snd_seq_t *handle, snd_seq_event_t **ev)
{
    (void)handle;
    char line[LINE_BYTES];
    while (next_line(line)) {
        if (parse_event(line)) {
            *ev = &in_event;
            return 1;
        }
    }
    return -EAGAIN;
}

int snd_seq_free_event(snd_seq_event_t *ev)
{
    (void)ev;
    return 0;
}

/* ---- Output: lines of DK_SEQ_OUT -------------------------------------------------- */

static void out_line(const char *text)
{
    const char *path = getenv("DK_SEQ_OUT");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, text, strlen(text));
    (void)n;
    close(fd);
}

int snd_seq_event_output(snd_seq_t *handle, snd_seq_event_t *ev)
{
    (void)handle;
    char text[LINE_BYTES + 3 * SYSEX_BYTES];
    struct timespec wall;
    clock_gettime(CLOCK_MONOTONIC, &wall);
    int at = snprintf(text, sizeof text, "%u.%09u %ld.%06ld ", ev->time.time.tv_sec, ev->time.time.tv_nsec,
                      (long)wall.tv_sec, wall.tv_nsec / 1000);
    switch (ev->type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
        snprintf(text + at, sizeof text - at, "%s %02x %02x %02x\n",
                 ev->type == SND_SEQ_EVENT_NOTEON ? "noteon" : "noteoff",
                 (ev->type == SND_SEQ_EVENT_NOTEON ? 0x90 : 0x80) | ev->data.note.channel,
                 ev->data.note.note, ev->data.note.velocity);
        break;
    case SND_SEQ_EVENT_SYSEX: {
        at += snprintf(text + at, sizeof text - at, "sysex");
        const unsigned char *p = (const unsigned char *)ev->data.ext.ptr;
        for (unsigned i = 0; p && i < ev->data.ext.len && i < SYSEX_BYTES; i++)
            at += snprintf(text + at, sizeof text - at, " %02x", p[i]);
        snprintf(text + at, sizeof text - at, "\n");
        break;
    }
    default:
        snprintf(text + at, sizeof text - at, "type%d\n", ev->type);
        break;
    }
    out_line(text);
    return 1;
}

int snd_seq_drain_output(snd_seq_t *handle)
{
    (void)handle;
    return 0;
}

/* ---- The sequencer, its one client and port -------------------------------------------- */

int snd_seq_open(snd_seq_t **handle, const char *name, int streams, int mode)
{
    (void)name;
    (void)streams;
    (void)mode;
    seq.opened = 1;
    *handle = &seq;
    return 0;
}

int snd_seq_close(snd_seq_t *handle)
{
    handle->opened = 0;
    return 0;
}

int snd_seq_client_id(snd_seq_t *handle)
{
    (void)handle;
    return OWN_CLIENT;
}

size_t snd_seq_client_info_sizeof(void) { return sizeof(struct _snd_seq_client_info); }
void snd_seq_client_info_set_client(snd_seq_client_info_t *info, int client) { info->client = client; }
int snd_seq_client_info_get_client(const snd_seq_client_info_t *info) { return info->client; }

int snd_seq_query_next_client(snd_seq_t *handle, snd_seq_client_info_t *info)
{
    (void)handle;
    if (info->client >= STANDIN_CLIENT)
        return -ENOENT;
    info->client = STANDIN_CLIENT;
    return 0;
}

size_t snd_seq_port_info_sizeof(void) { return sizeof(struct _snd_seq_port_info); }
void snd_seq_port_info_set_client(snd_seq_port_info_t *info, int client) { info->client = client; }
void snd_seq_port_info_set_port(snd_seq_port_info_t *info, int port) { info->port = port; }
int snd_seq_port_info_get_port(const snd_seq_port_info_t *info) { return info->port; }

unsigned int snd_seq_port_info_get_capability(const snd_seq_port_info_t *info)
{
    (void)info;
    return SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ |
           SND_SEQ_PORT_CAP_SUBS_WRITE;
}

unsigned int snd_seq_port_info_get_type(const snd_seq_port_info_t *info)
{
    (void)info;
    return SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
}

const char *snd_seq_port_info_get_name(const snd_seq_port_info_t *info)
{
    (void)info;
    const char *name = getenv("DK_SEQ_PORT_NAME");
    return name ? name : "Drum Kit Test Port";
}

int snd_seq_query_next_port(snd_seq_t *handle, snd_seq_port_info_t *info)
{
    (void)handle;
    if (info->client != STANDIN_CLIENT || info->port >= STANDIN_PORT)
        return -ENOENT;
    info->port = STANDIN_PORT;
    return 0;
}

int snd_seq_create_simple_port(snd_seq_t *handle, const char *name, unsigned int caps,
                               unsigned int type)
{
    (void)handle;
    (void)name;
    (void)caps;
    (void)type;
    return next_port_id++;
}

int snd_seq_delete_simple_port(snd_seq_t *handle, int port)
{
    (void)handle;
    (void)port;
    return 0;
}

size_t snd_seq_port_subscribe_sizeof(void) { return sizeof(struct _snd_seq_port_subscribe); }

void snd_seq_port_subscribe_set_sender(snd_seq_port_subscribe_t *sub, const snd_seq_addr_t *addr)
{
    sub->sender = *addr;
}

void snd_seq_port_subscribe_set_dest(snd_seq_port_subscribe_t *sub, const snd_seq_addr_t *addr)
{
    sub->dest = *addr;
}

int snd_seq_subscribe_port(snd_seq_t *handle, snd_seq_port_subscribe_t *sub)
{
    (void)handle;
    return sub->sender.client == STANDIN_CLIENT ? 0 : -EINVAL;
}

int snd_seq_connect_to(snd_seq_t *handle, int my_port, int client, int port)
{
    (void)handle;
    (void)my_port;
    return client == STANDIN_CLIENT && port == STANDIN_PORT ? 0 : -EINVAL;
}

int snd_seq_alloc_queue(snd_seq_t *handle)
{
    (void)handle;
    return 0;
}

int snd_seq_free_queue(snd_seq_t *handle, int q)
{
    (void)handle;
    (void)q;
    return 0;
}

int snd_seq_control_queue(snd_seq_t *handle, int q, int type, int value, snd_seq_event_t *ev)
{
    (void)handle;
    (void)q;
    (void)type;
    (void)value;
    (void)ev;
    return 0;
}
