// The program's heap: HeapBytes in all, each block followed by zeroed
// padding so that reads just past a picture see colour 0. Exhaustion is
// run-time error 203, freeing what was never given run-time error 204.
#include "pc/state.h"

namespace pc::detail {

void FreeAllMemory() {
    for (auto& [block, size] : machine.heap.blocks) delete[] block;
    machine.heap.blocks.clear();
    machine.heap.in_use = 0;
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

Byte* GetMem(std::size_t bytes) {
    InterruptPoint();
    Heap& heap = machine.heap;
    if (heap.in_use + bytes > HeapBytes)
        RunError(203, "GetMem", "Not enough memory: the heap is full.");
    Byte* block = new Byte[bytes + PicturePadding]();
    heap.blocks[block] = bytes;
    heap.in_use += bytes;
    return block;
}

void FreeMem(Byte* block) {
    InterruptPoint();
    Heap& heap = machine.heap;
    auto it = heap.blocks.find(block);
    if (it == heap.blocks.end()) RunError(204, "FreeMem", "Invalid pointer operation.");
    heap.in_use -= it->second;
    delete[] it->first;
    heap.blocks.erase(it);
}

std::size_t HeapInUse() { return machine.heap.in_use; }

}  // namespace pc
