/* Stand-in for the recorder's long-running services ("daemon", "core", "boardagent"):
 * installed under each name, it only waits until it is killed, so that the update tool's
 * "killall daemon core boardagent" finds real processes by those names. */
#include <unistd.h>

int main(void) {
  for (;;) pause();
}
