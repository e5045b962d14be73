// A build step: stops the build when the question table and the form picture
// disagree about where a field's input area is, since the editor would then
// write over the picture's art and leave dots nobody fills.
#include <cstdio>

#include "reqform/form_pictures.dat.h"
#include "reqform/input_areas.h"

int main() {
    const std::vector<std::string> faults =
        input_area_faults(form_image, form_image_width, form_image_height, questions, ANSWER_COUNT);
    for (const std::string &fault : faults)
        std::fprintf(stderr, "reqform/questions.h and reqform/form_pictures.dat disagree: %s\n",
                     fault.c_str());
    return faults.empty() ? 0 : 1;
}
