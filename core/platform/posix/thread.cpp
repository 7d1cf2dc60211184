// A joined pthread with an explicit stack size.
#include <pthread.h>

#include <memory>

#include "core/platform/thread.hpp"

namespace korvalis::platform {
namespace {

// Carries a name and a callable through pthread's single void pointer. run_on_thread_with_stack
// owns the object and lends it to thread_main, which is sound because it joins the thread before
// returning.
struct ThreadWork {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* raw) {
  auto* work = static_cast<ThreadWork*>(raw);
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), work->name.substr(0, 15).c_str());
  work->work();
  return nullptr;
}

}  // namespace

std::expected<void, std::error_code> run_on_thread_with_stack(std::size_t stack_size,
                                                              const std::string& name,
                                                              std::function<void()> work) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  auto data = std::make_unique<ThreadWork>(ThreadWork{name, std::move(work)});
  pthread_t thread{};
  // pthread functions return their error, not errno. A size the system refuses, such as one below
  // its minimum, skips the creation and is reported below.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0)
    error = pthread_create(&thread, &attributes, thread_main, data.get());
  // Needed on both outcomes; a thread already created no longer depends on the attributes.
  pthread_attr_destroy(&attributes);
  if (error != 0)
    return std::unexpected(std::error_code(error, std::system_category()));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace korvalis::platform
