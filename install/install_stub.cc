// Placeholder until the installation lands: an installing run fails clearly.
#include "front/log.h"
#include "install/component_job.h"

int UPDATE_InstallComponents(ComponentJob*) {
  UPDATE_LOG("installation is not built yet\n");
  return -1;
}
