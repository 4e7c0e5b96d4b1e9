// What DPF builds around the drum kit's Plugin class (drumkit_dpf.cpp): a
// UI-less instrument with two audio outputs, MIDI in and out, the host's
// transport, and its pattern as a state string. Built with DK_MULTI_OUT, the
// multi-out variant: the same with one mono output per drum after the two.
//
// Identities, never to change once released:
//   CLAP id       org.tindermoss.drumkit, the multi-out variant
//                 org.tindermoss.drumkit.multi
//   VST3 class    DPF's scheme {'DPF ', 'clas', getUniqueId(), 0}, with the
//                 unique id 'tmDk' (drumkit_dpf.cpp); Ardour's scanner lists
//                 it as 2046504473616C636B446D7400000000
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#define DISTRHO_PLUGIN_BRAND "tindermoss"
// DPF requires a URI; it names the LV2 plugin, which is built by lv2/, not by
// DPF.
#if DK_MULTI_OUT
#define DISTRHO_PLUGIN_NAME "tindermoss Drum Kit (multi-out)"
#define DISTRHO_PLUGIN_URI "urn:tindermoss:drumkit#multi"
#define DISTRHO_PLUGIN_CLAP_ID "org.tindermoss.drumkit.multi"
#define DISTRHO_PLUGIN_NUM_OUTPUTS 12
#else
#define DISTRHO_PLUGIN_NAME "tindermoss Drum Kit"
#define DISTRHO_PLUGIN_URI "urn:tindermoss:drumkit"
#define DISTRHO_PLUGIN_CLAP_ID "org.tindermoss.drumkit"
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#endif

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
// The pattern changes inside the plugin (recording), so the host asks for
// it on every save.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Drum"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "drum-machine", "stereo"

#endif
