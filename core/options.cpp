// The core options: one table of what the frontend offers in its menu (in
// categories with core options v2, as a plain list to a frontend without
// them), read at the top of a frame whenever the frontend says they changed.
// The values in effect are part of the state, and every frame takes the
// frontend's again, so a loaded state never holds back what the menu shows.
// The volume, the second player and the MIDI options act (the MIDI ones in
// midi_in.cpp, midi_follow.cpp and midi_out.cpp).
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include <cstdio>
#include <cstring>

namespace {

struct Choice {
    const char *value, *label;
};

// An option's values are its listed choices (numbered from 0), then the
// numbers first..last in steps of `step` (none when step is 0), each
// labelled with `number_label`.
struct OptionSpec {
    const char *key, *category, *desc, *desc_in_category, *info;
    const Choice *choices;
    int num_choices;
    int32_t first, last, step;
    const char *number_label;
    int32_t CoreOptions::*field;
};

constexpr Choice SWITCH[] = {{"disabled", nullptr}, {"enabled", nullptr}};
constexpr Choice ALL_CHANNELS[] = {{"all", "All channels"}};
constexpr Choice CLOCK[] = {{"off", "Off"}, {"send", "Send"}, {"follow", "Follow"}};

const retro_core_option_v2_category CATEGORIES[] = {
    {"sound", "Sound", "The drum kit's output."},
    {"midi", "MIDI", "MIDI through the frontend's MIDI driver."},
    {"controllers", "Controllers", "Who plays the drum kit."},
    {nullptr, nullptr, nullptr},
};

constexpr int NUM_OPTIONS = 5;
constexpr OptionSpec SPECS[NUM_OPTIONS] = {
    {"drumkit_volume", "sound", "Output volume", "Output volume",
     "The level of everything the drum kit plays; above 100 % loud passages clip.",
     nullptr, 0, 0, MAX_VOLUME, 5, "%d %%", &CoreOptions::volume},
    {"drumkit_midi_channel", "midi", "MIDI > Input channel", "Input channel",
     "The MIDI channel whose General MIDI drum notes play the drums (notes 0 to 15 select patterns 1 to 16 on any channel).",
     ALL_CHANNELS, 1, 1, 16, 1, "Channel %d", &CoreOptions::midi_channel},
    {"drumkit_midi_out", "midi", "MIDI > Send every hit", "Send every hit",
     "Every drum heard, played or from the loop, goes out as a note on channel 10.",
     SWITCH, 2, 0, 0, 0, nullptr, &CoreOptions::midi_out},
    {"drumkit_midi_clock", "midi", "MIDI > Clock", "Clock",
     "Send: a MIDI clock at the tempo with Start, Stop, Continue and the song position. Follow: an outside clock drives the tempo and the transport.",
     CLOCK, 3, 0, 0, 0, nullptr, &CoreOptions::midi_clock},
    {"drumkit_player2", "controllers", "Second player", "Second player",
     "Whether the second controller plays too: its own cursor and shift in the sequencer, "
     "the same pads. In netplay the joining player plays whatever this says.",
     SWITCH, 2, 0, 0, 0, nullptr, &CoreOptions::player2},
};

constexpr int num_values(const OptionSpec &o)
{
    return o.num_choices + (o.step ? (o.last - o.first) / o.step + 1 : 0);
}

constexpr int numbers_needed()
{
    int n = 0;
    for (const OptionSpec &o : SPECS)
        n += num_values(o) - o.num_choices;
    return n;
}

constexpr bool values_fit()
{
    for (const OptionSpec &o : SPECS)
        if (num_values(o) >= RETRO_NUM_CORE_OPTION_VALUES_MAX)
            return false;
    return true;
}

// Room for the numbers' values and labels, and the plain list's texts.
constexpr int MAX_NUMBERS = 64;
static_assert(numbers_needed() <= MAX_NUMBERS, "room for every number's texts");
static_assert(values_fit(), "each option's values and their terminator fit its table");
constexpr int NUMBER_TEXT = 16;
constexpr int PLAIN_TEXT = 512;
char number_value[MAX_NUMBERS][NUMBER_TEXT];
char number_label[MAX_NUMBERS][NUMBER_TEXT];
retro_core_option_v2_definition definitions[NUM_OPTIONS + 1];
char plain_text[NUM_OPTIONS][PLAIN_TEXT];
retro_variable plain[NUM_OPTIONS + 1];
bool built;
bool declared;      // the frontend has the options (kept across its later calls)
bool read_pending;  // read them all in the next frame
CoreOptions frontend = DEFAULT_OPTIONS;

// The number value k of an option stands for: a choice's index, or the number.
constexpr int32_t number_of(const OptionSpec &o, int k)
{
    return k < o.num_choices ? k : o.first + (k - o.num_choices) * o.step;
}

void build_tables()
{
    if (built)
        return;
    int pool = 0;
    for (int i = 0; i < NUM_OPTIONS; i++) {
        const OptionSpec &o = SPECS[i];
        retro_core_option_v2_definition &d = definitions[i];
        d.key = o.key;
        d.desc = o.desc;
        d.desc_categorized = o.desc_in_category;
        d.info = o.info;
        d.category_key = o.category;
        const int32_t wanted = DEFAULT_OPTIONS.*o.field;
        const int n = num_values(o);
        for (int k = 0; k < n; k++) {
            retro_core_option_value &v = d.values[k];
            if (k < o.num_choices) {
                v = {o.choices[k].value, o.choices[k].label};
            } else {
                std::snprintf(number_value[pool], NUMBER_TEXT, "%d", number_of(o, k));
                std::snprintf(number_label[pool], NUMBER_TEXT, o.number_label, number_of(o, k));
                v = {number_value[pool], number_label[pool]};
                pool++;
            }
            if (number_of(o, k) == wanted)
                d.default_value = v.value;
        }
        // The plain list: "Description; default|other|...".
        char *text = plain_text[i];
        size_t at = (size_t)std::snprintf(text, PLAIN_TEXT, "%s; %s", o.desc, d.default_value);
        for (int k = 0; k < n && at < PLAIN_TEXT; k++)
            if (d.values[k].value != d.default_value)
                at += (size_t)std::snprintf(text + at, PLAIN_TEXT - at, "|%s", d.values[k].value);
        plain[i] = {o.key, text};
    }
    built = true;
}

// The option's value for this text; the default for any text it does not offer.
int32_t parse(int i, const char *text)
{
    const retro_core_option_v2_definition &d = definitions[i];
    for (int k = 0; text && k < num_values(SPECS[i]); k++)
        if (std::strcmp(d.values[k].value, text) == 0)
            return number_of(SPECS[i], k);
    return DEFAULT_OPTIONS.*SPECS[i].field;
}

void read_all()
{
    for (int i = 0; i < NUM_OPTIONS; i++) {
        retro_variable var = {SPECS[i].key, nullptr};
        const bool got = env_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var);
        frontend.*SPECS[i].field = parse(i, got ? var.value : nullptr);
    }
}

}  // namespace

CoreOptions options = DEFAULT_OPTIONS;

void options_declare()
{
    build_tables();
    if (declared)
        return;
    unsigned version = 0;
    if (env_cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
        // Its answer tells whether the frontend shows categories, not
        // whether it took the options: it did.
        retro_core_options_v2 v2 = {const_cast<retro_core_option_v2_category *>(CATEGORIES), definitions};
        env_cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &v2);
        declared = true;
    } else {
        declared = env_cb(RETRO_ENVIRONMENT_SET_VARIABLES, plain);
    }
}

void options_start()
{
    frontend = DEFAULT_OPTIONS;
    read_pending = true;
}

void options_frame()
{
    bool updated = false;
    if (read_pending || (env_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated)) {
        read_all();
        read_pending = false;
    }
    options = frontend;
    if (eng)
        dk_set_volume(eng, (float)options.volume / 100.0f);
}

void options_end() { declared = false; }
