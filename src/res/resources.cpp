#include "res/resources.h"

#include <QtGlobal>

// Kept at global scope: Q_INIT_RESOURCE does not work from inside a namespace.
void InitQvlResources() {
    Q_INIT_RESOURCE(qvl);
}
