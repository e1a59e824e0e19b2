#include "Kestos/environment/CurrentAppEnv.h"

#include "environment/PcSystemPathProvider.h"
#include "environment/TPcAppEnv.h"

#include "quorvan/logging/LineFactory.h"

#include <utility>

namespace NAppEnv {

void SSetupEnvironment(const TAppInfo& host) {
  quorvan::logging::openDefaultLine(quorvan::logging::Level::info) << "Init: Setup environment";
  TAppEnvRef appEnv;
  {
    auto* pcAppEnv = new TPcAppEnv();
    appEnv = TAppEnvRef::Of(pcAppEnv);
    TPcSystemPathProviderRef provider = SMakePcSystemPathProvider();
    // On a throw the environment and the provider die with their last
    // references here, and the holder keeps what it held.
    pcAppEnv->Init(provider, host);
  }
  SSetCurrentAppEnv(std::move(appEnv));
}

} // namespace NAppEnv
