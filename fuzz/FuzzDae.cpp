// A COLLADA model file, read and built into both node trees as the model
// test dialog does.

#include "FuzzSupport.h"

#include "3d/FileDAE.h"
#include "3d/OglNode.h"
#include "scenecore/3DNode.h"

#include <cmath>
#include <cstdlib>
#include <memory>

// Opens the input as a model, checks the indices of what was read, then builds both node trees and
// asks the second for its description.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("model.dae", data, size);
    CFileDAE file;
    if (!file.Open(path.c_str()))
        return 0;
    // Every index must name a position, and normals must match positions in number, even for a
    // non-empty set only.
    for (const auto& g : file.m_vecGeometries)
        for (const auto& set : g->sets)
            for (uint32_t i : set.indices)
                if (i >= g->positions.size() || g->normals.size() != g->positions.size())
                    std::abort();
    DirectX::C3DNode* d3d = nullptr;
    file.GetNode(d3d);
    // Takes ownership of the raw pointer.
    std::unique_ptr<DirectX::C3DNode> d3dRoot(d3d);
    COglNode* ogl = nullptr;
    file.GetNode(ogl);
    std::unique_ptr<COglNode> oglRoot(ogl);
    CString text;
    oglRoot->GetInfo(text);
    return 0;
}
