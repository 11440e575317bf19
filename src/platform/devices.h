// The devices on the emulated PC's bus. reset() powers each on in turn; each
// maps its own ports and keeps its own state.
#pragma once

namespace pc {
void pit_reset();  // 8254 timer channel 0, ports 40h..43h
void pic_reset();  // 8259 master, ports 20h, 21h
void vga_reset();  // status 3DAh, CRTC 3D4h/3D5h, DAC 3C7h..3C9h
void dma_reset();  // 8237, ports 00h..0Fh and the page registers
void sb_reset();   // Sound Blaster DSP and mixer at 220h
}  // namespace pc
