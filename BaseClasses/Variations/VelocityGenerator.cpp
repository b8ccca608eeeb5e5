#include "VelocityGenerator.h"

#include "PhraseController.h"

void InitVelocityGenerator(PhraseController* c)
{
    if (c != nullptr)
        c->work = velocity_generator_function;
}

void velocity_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
