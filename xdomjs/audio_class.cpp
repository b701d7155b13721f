#include "xdomjs/audio_class.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

// ---- the player ----

audio::~audio() { (void)release_device(); }

void audio::data_callback(ma_device* device, void* output, const void*, ma_uint32 frame_count) {
  auto* a = static_cast<audio*>(device->pUserData);
  // Paused or ended: the device plays the silence it was handed.
  if (a->state.load() != playing || a->finished.load()) return;
  a->frames_played.fetch_add(frame_count);
  a->on_progress();
  ma_uint64 read = 0;
  if (ma_decoder_read_pcm_frames(&a->decoder_, output, frame_count, &read) != MA_SUCCESS) {
    a->finished.store(true);
    a->on_end();
  }
}

void audio::stop_callback(ma_device* device) {
  auto* a = static_cast<audio*>(device->pUserData);
  if (!a->finished.load()) a->on_end();
}

int32_t audio::start() {
  (void)release_device();
  finished.store(false);
  frames_played.store(0);
  if (ma_decoder_init_memory(sound_bytes.begin(), size_t(sound_bytes.length()), nullptr, &decoder_) != MA_SUCCESS)
    return decoder_failed;
  decoder_ready_ = true;
  if (length.load() == 0) {
    ma_uint64 frames = 0;
    if (ma_decoder_get_length_in_pcm_frames(&decoder_, &frames) == MA_SUCCESS) length.store(frames);
  }
  ma_device_config config = ma_device_config_init(ma_device_type_playback);
  config.playback.format = decoder_.outputFormat;
  config.playback.channels = decoder_.outputChannels;
  config.sampleRate = decoder_.outputSampleRate;
  config.dataCallback = data_callback;
  config.stopCallback = stop_callback;
  config.pUserData = this;
  if (ma_device_init(nullptr, &config, &device_) != MA_SUCCESS) {
    (void)ma_decoder_uninit(&decoder_);
    decoder_ready_ = false;
    return device_init_failed;
  }
  device_ready_ = true;
  if (volume >= 0.0f) (void)ma_device_set_master_volume(&device_, volume);
  state.store(playing);
  if (ma_device_start(&device_) != MA_SUCCESS) {
    state.store(stopped);
    ma_device_uninit(&device_);
    device_ready_ = false;
    (void)ma_decoder_uninit(&decoder_);
    decoder_ready_ = false;
    return device_start_failed;
  }
  return 0;
}

bool audio::release_device() {
  const bool was_running = state.load() != stopped || device_ready_;
  if (device_ready_) {
    (void)ma_device_stop(&device_);  // the device thread has ended here
    ma_device_uninit(&device_);
    device_ready_ = false;
  }
  if (decoder_ready_) {
    (void)ma_decoder_uninit(&decoder_);
    decoder_ready_ = false;
  }
  state.store(stopped);
  return was_running;
}

void audio::stop() { (void)release_device(); }

float audio::current_volume() {
  if (state.load() == stopped || !device_ready_) return 0.0f;
  float v = 0.0f;
  if (ma_device_get_master_volume(&device_, &v) != MA_SUCCESS) return 0.0f;
  volume = v;
  return v;
}

void audio::set_volume(float v) {
  volume = v;
  if (state.load() != stopped && device_ready_) (void)ma_device_set_master_volume(&device_, v);
}

namespace {

uint32_t audio_class = 0;

// Data requests between two checks, from the device thread, that the
// document still lives (about a quarter second of 10 ms periods).
constexpr uint32_t document_check_interval = 25;

class xaudio;

// What the device thread hands to the document's thread: a link the Audio
// holds until its device thread has ended, so the device thread takes no
// reference on the Audio itself, and a posted call finds the Audio gone
// rather than freed.
class audio_link : public tool::resource {
 public:
  xaudio* target = nullptr;  // document's thread only
};

// The Audio behind a script object: where it came from, the play promise
// it settles, and the link to the document's thread.
class xaudio : public audio {
 public:
  xaudio(html::document* d, context* owner) : document_link(d), owner_(owner), link_(new audio_link()) {
    link_->target = this;
  }

  // The play promise: its resolve function and the Audio object. Held
  // only while playing, when the realm's end lets them go (audio_keeper).
  struct completion {
    hvalue resolve;
    hvalue audio_object;
  };

  tool::weak_handle<html::document> document_link;
  tool::array<uint8_t> loaded;  // bytes from a request
  tool::mm_file file;           // a mapped "file:" sound
  tool::bytes data_view;
  std::optional<completion> pending;
  // Plays counted: a notice from an earlier play is stale.
  std::atomic<uint32_t> generation{0};

  // Starts playing, replacing an earlier play (which settles first).
  int32_t play(completion c, html::view* v) {
    stop();
    (void)sound_bytes.assign(data_view);
    pending = std::move(c);
    playing_view_ = v;
    checks_ = 0;
    generation.fetch_add(1);
    const int32_t code = start();
    if (code != 0) {
      pending.reset();
      playing_view_ = nullptr;
    } else if (!keeper_ && owner_ && owner_->ctx) {
      keep();
    }
    return code;
  }

  // The realm ends while the sound plays (its held list is released).
  void realm_ended() {
    keeper_ = nullptr;
    (void)release_device();
    pending.reset();
    playing_view_ = nullptr;
  }

  // May let the Audio go: the caller holds its own reference or touches
  // nothing after.
  void stop() override {
    if (!release_device()) return;
    settle(generation.load());
  }

  // Device thread.
  void on_progress() override {
    if (++checks_ % document_check_interval) return;
    post([](xaudio* self, uint32_t gen) {
      if (gen == self->generation.load() && !self->document_alive()) self->stop();
    });
  }
  void on_end() override {
    post([](xaudio* self, uint32_t gen) { self->settle(gen); });
  }

  bool document_alive() const { return document_link && owner_ && owner_->ctx; }

 protected:
  ~xaudio() override {
    (void)release_device();  // the device thread ends here: nothing posts after
    link_->target = nullptr;
  }

 private:
  // Queues `fn` to the document's thread through the view the play began on.
  void post(void (*fn)(xaudio*, uint32_t)) {
    if (!playing_view_) return;
    tool::handle<audio_link> link(link_.ptr());
    const uint32_t gen = generation.load();
    playing_view_->post_function([link, gen, fn] {
      if (link->target) fn(link->target, gen);
      return true;
    }, false);
  }

  // Document's thread: resolves the play promise with the Audio (once),
  // and lets the sound go. A notice of an earlier play changes nothing.
  // Letting go may free the Audio: nothing follows it.
  void settle(uint32_t gen) {
    if (gen != generation.load()) return;
    if (pending) {
      completion c = std::move(*pending);
      pending.reset();
      if (document_alive()) {
        script_value argv[1] = {c.audio_object.get()};
        try {
          (void)owner_->call(c.resolve.get(), value_undefined, 1, argv);
        } catch (const exec_exception&) {
          (void)owner_->report_exception();
        }
        owner_->request_job_run();
      }
    }
    if (state.load() == stopped) playing_view_ = nullptr;
    let_go();
  }

  void keep();
  void let_go();

  tool::handle<context> owner_;
  tool::handle<audio_link> link_;
  tool::handle<html::view> playing_view_;  // from play until the sound stops
  uint32_t checks_ = 0;                    // device thread
  class audio_keeper* keeper_ = nullptr;   // held by the realm while playing
};

// Keeps a playing sound alive without script references, from the realm's
// held list: until the sound ends or stops, or the realm ends and releases
// the list, which stops the sound.
class audio_keeper : public tool::resource {
 public:
  tool::handle<xaudio> sound;
  audio_keeper() { keepers.fetch_add(1); }

  // Keepers alive: sounds playing or paused.
  static inline std::atomic<int32_t> keepers{0};

 protected:
  ~audio_keeper() override {
    if (sound) sound->realm_ended();
    keepers.fetch_sub(1);
  }
};

void xaudio::keep() {
  tool::handle<audio_keeper> k(new audio_keeper());
  k->sound = this;
  if (owner_->held.push(tool::handle<tool::resource>(k.ptr())) >= 0) keeper_ = k.ptr();
  else k->sound = nullptr;
}

// May free the Audio: nothing follows it.
void xaudio::let_go() {
  if (!keeper_) return;
  audio_keeper* k = std::exchange(keeper_, nullptr);
  const tool::handle<xaudio> self = std::move(k->sound);  // the keeper now calls nothing
  (void)owner_->held.remove_value(tool::handle<tool::resource>(k));
}

void finalize_audio(JSRuntime*, script_value o) {
  if (auto* a = static_cast<xaudio*>(get_opaque(o, audio_class))) a->release();
}

xaudio* audio_of(script_value self) {
  return audio_class ? static_cast<xaudio*>(get_opaque(self, audio_class)) : nullptr;
}

script_value new_audio_object(JSContext* ctx, xaudio* a) {
  const script_value o = create_host_object(ctx, audio_class, a);
  if (!value_is_exception(o)) a->add_ref();
  return o;
}

// Settles a load's promise in the owner's realm.
void settle_load(context* owner, const hvalue& fn, script_value v) {
  if (!owner || !owner->ctx) return;
  script_value argv[1] = {v};
  try {
    (void)owner->call(fn.get(), value_undefined, 1, argv);
  } catch (const exec_exception&) {
    (void)owner->report_exception();
  }
  owner->request_job_run();
}

// Resolves with a new Audio over `a`, or rejects when the object cannot be made.
void resolve_with_audio(context* owner, const hvalue& resolve, const hvalue& reject, xaudio* a) {
  if (!owner || !owner->ctx) return;
  const script_value o = new_audio_object(owner->ctx, a);
  if (value_is_exception(o)) {
    release_value(owner->ctx, take_exception(owner->ctx));
    settle_load(owner, reject, value_from_int32(0));
    return;
  }
  settle_load(owner, resolve, o);
  release_value(owner->ctx, o);
}

script_value load(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string url = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  script_value functions[2];
  const script_value promise = checked(create_promise(c.ctx, functions));
  const hvalue resolve = hvalue::adopt(functions[0]);
  const hvalue reject = hvalue::adopt(functions[1]);
  tool::handle<context> owner(c.full());
  html::view* v = c.get_view();
  html::document* d = c.get_document();
  if (!v || !owner) {
    settle_load(owner.ptr(), reject, value_from_int32(0));
    return promise;
  }
  tool::weak_handle<html::document> doc(d);
  // Relative URLs resolve against the document first: a page's own folder
  // is mapped like a "file:" URL.
  tool::string resolved = url;
  if (d && !d->base_url().is_empty()) resolved = tool::url::resolve(tool::to_utf8(d->base_url().chars()).chars(), url.chars());
  if (resolved.chars().starts_with(tool::chars::from_cstr("file:"))) {
    const tool::ustring path = tool::url::file_url_to_path(resolved.chars());
    v->post_function([owner, resolve, reject, path, doc] {
      tool::handle<xaudio> a(new xaudio(doc.ptr(), owner.ptr()));
      if (!a->file.open(path.chars())) {
        settle_load(owner.ptr(), reject, value_from_int32(404));
        return true;
      }
      a->data_view = a->file.bytes();
      resolve_with_audio(owner.ptr(), resolve, reject, a.ptr());
      return true;
    }, false);
    return promise;
  }
  tool::handle<html::request> rq = html::request::create(tool::from_utf8(resolved.chars()).chars(), 7);
  rq->requester = d;
  // A request the view deals with at once without completing it (an
  // archive without the entry, a local file that is missing) is settled
  // here from its status.
  auto settled = std::make_shared<bool>(false);
  html::add_request_callback(rq.ptr(), [owner, resolve, reject, doc, settled](html::request* r) {
    *settled = true;
    if (!r->succeeded) {
      settle_load(owner.ptr(), reject, value_from_int32(r->status == html::request::unset ? 0 : r->status));
      return true;
    }
    tool::handle<xaudio> a(new xaudio(doc.ptr(), owner.ptr()));
    a->loaded = std::move(r->data);
    a->data_view = a->loaded.as_slice();
    resolve_with_audio(owner.ptr(), resolve, reject, a.ptr());
    return true;
  });
  const bool started = v->request_data(rq.ptr(), false);
  if (!*settled && (!started || !rq->outstanding)) {
    rq->callbacks = nullptr;
    settle_load(owner.ptr(), reject, value_from_int32(rq->status == html::request::unset ? 404 : rq->status));
  }
  return promise;
}

script_value play(xcontext& c, script_value self, int, script_value*) {
  xaudio* a = audio_of(self);
  if (!a) return value_false;
  script_value functions[2];
  const script_value promise = checked(create_promise(c.ctx, functions));
  const hvalue resolve = hvalue::adopt(functions[0]);
  const hvalue reject = hvalue::adopt(functions[1]);
  xaudio::completion done{resolve, hvalue(self)};
  tool::handle<xaudio> hold(a);
  const int32_t code = a->play(std::move(done), c.get_view());
  if (code != 0) settle_load(c.full(), reject, value_from_int32(code));
  return promise;
}

script_value stop(xcontext&, script_value self, int, script_value*) {
  xaudio* a = audio_of(self);
  if (!a) return value_false;
  tool::handle<xaudio> hold(a);  // letting the sound go may drop its last reference
  a->stop();
  return value_true;
}

script_value pause(xcontext&, script_value self, int, script_value*) {
  xaudio* a = audio_of(self);
  if (!a) return value_false;
  if (a->state.load() != audio::stopped) a->pause();
  return value_true;
}

script_value resume(xcontext&, script_value self, int, script_value*) {
  xaudio* a = audio_of(self);
  if (!a) return value_false;
  if (a->state.load() != audio::stopped) a->resume();
  return value_true;
}

script_value progress(xcontext&, script_value self) {
  xaudio* a = audio_of(self);
  const uint64_t length = a ? a->length.load() : 0;
  if (!length) return value_undefined;
  return double_to_js(double(float(double(a->frames_played.load()) / double(length))));
}

// Assigned values must be numbers.
double number_arg(xcontext& c, script_value v) {
  if (!value_is_number(v)) throw om::type_error("number expected");
  return js_to_double(c.ctx, v);
}

script_value set_progress(xcontext& c, script_value, script_value v) {
  (void)number_arg(c, v);  // checked, and otherwise ignored
  return value_undefined;
}

script_value volume(xcontext&, script_value self) {
  xaudio* a = audio_of(self);
  return double_to_js(a ? double(a->current_volume()) : 0.0);
}

script_value set_volume(xcontext& c, script_value self, script_value v) {
  const double value = number_arg(c, v);
  if (xaudio* a = audio_of(self)) a->set_volume(float(value));
  return value_undefined;
}

// `new Audio()` makes nothing: sounds come from Audio.load.
script_value audio_constructor(JSContext*, script_value, int, script_value*) { return value_undefined; }

constexpr uint8_t enumerable_accessor = 1 | 4;  // configurable, enumerable

const function_list_entry audio_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Audio", 1),
    list_entry_function("play", native_entry<play>, 1),
    list_entry_function("stop", native_entry<stop>, 0),
    list_entry_function("pause", native_entry<pause>, 0),
    list_entry_function("resume", native_entry<resume>, 0),
    list_entry_getset("progress", getter_entry<progress>, setter_entry<set_progress>, enumerable_accessor),
    list_entry_getset("volume", getter_entry<volume>, setter_entry<set_volume>, enumerable_accessor),
};

const function_list_entry audio_statics[] = {
    list_entry_function("load", native_entry<load>, 1),
};

}  // namespace

int32_t sounds_playing() { return audio_keeper::keepers.load(); }

void register_audio_class(xcontext& c) {
  class_spec spec{&audio_class, "Audio", finalize_audio, audio_members, int(std::size(audio_members)),
                  audio_constructor, 2, audio_statics, int(std::size(audio_statics))};
  spec.constructor_call_kind = call_kind_generic;
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  // Both `Audio()` and `new Audio()` answer undefined.
  const script_value ctor = get_property_named(c.ctx, proto, "constructor");
  if (value_is_exception(ctor)) release_value(c.ctx, take_exception(c.ctx));
  else (void)set_constructor_bit(c.ctx, ctor, true);
  release_value(c.ctx, ctor);
  release_value(c.ctx, proto);
}

}  // namespace vjs
