// A stand-in ALSA sequencer, preloaded into Qtractor where the machine has
// none (/dev/snd/seq is missing in containers and on CI runners): Qtractor
// will not start its engine without one. Every call succeeds and no MIDI
// ever arrives; the arguments are not looked at.

#include <cerrno>

namespace {
int handle;
}

extern "C" {
__attribute__((visibility("default"))) int snd_seq_open(void** seq, ...)
{
    *seq = &handle;
    return 0;
}
#define TESSAVANE_SEQ_STUB(name, result)                                                                               \
    __attribute__((visibility("default"))) int name(...)                                                               \
    {                                                                                                                  \
        return result;                                                                                                 \
    }
TESSAVANE_SEQ_STUB(snd_seq_close, 0)
TESSAVANE_SEQ_STUB(snd_seq_set_client_name, 0)
TESSAVANE_SEQ_STUB(snd_seq_client_id, 128)
TESSAVANE_SEQ_STUB(snd_seq_create_simple_port, 0)
TESSAVANE_SEQ_STUB(snd_seq_delete_simple_port, 0)
TESSAVANE_SEQ_STUB(snd_seq_alloc_queue, 0)
TESSAVANE_SEQ_STUB(snd_seq_free_queue, 0)
TESSAVANE_SEQ_STUB(snd_seq_control_queue, 0)
TESSAVANE_SEQ_STUB(snd_seq_drain_output, 0)
TESSAVANE_SEQ_STUB(snd_seq_drop_input, 0)
TESSAVANE_SEQ_STUB(snd_seq_drop_output, 0)
TESSAVANE_SEQ_STUB(snd_seq_event_input, -EAGAIN)
TESSAVANE_SEQ_STUB(snd_seq_event_input_pending, 0)
TESSAVANE_SEQ_STUB(snd_seq_event_output, 0)
TESSAVANE_SEQ_STUB(snd_seq_event_output_direct, 0)
TESSAVANE_SEQ_STUB(snd_seq_get_any_client_info, -ENOENT)
TESSAVANE_SEQ_STUB(snd_seq_get_any_port_info, -ENOENT)
TESSAVANE_SEQ_STUB(snd_seq_get_port_info, 0)
TESSAVANE_SEQ_STUB(snd_seq_get_queue_status, 0)
TESSAVANE_SEQ_STUB(snd_seq_get_queue_tempo, 0)
TESSAVANE_SEQ_STUB(snd_seq_poll_descriptors_count, 0)
TESSAVANE_SEQ_STUB(snd_seq_poll_descriptors, 0)
TESSAVANE_SEQ_STUB(snd_seq_query_next_client, -ENOENT)
TESSAVANE_SEQ_STUB(snd_seq_query_next_port, -ENOENT)
TESSAVANE_SEQ_STUB(snd_seq_query_port_subscribers, -ENOENT)
TESSAVANE_SEQ_STUB(snd_seq_remove_events, 0)
TESSAVANE_SEQ_STUB(snd_seq_set_port_info, 0)
TESSAVANE_SEQ_STUB(snd_seq_set_queue_tempo, 0)
TESSAVANE_SEQ_STUB(snd_seq_set_queue_timer, 0)
TESSAVANE_SEQ_STUB(snd_seq_subscribe_port, 0)
TESSAVANE_SEQ_STUB(snd_seq_unsubscribe_port, 0)
#undef TESSAVANE_SEQ_STUB
}
