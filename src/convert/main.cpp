#include "convert/run.h"

int main(int argc, char** argv) {
    return prixfer::run(argc, argv);
}
