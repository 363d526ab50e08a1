// A GUID as the four words Multi_SetGuid takes: its 16 bytes in the Windows
// layout, read as four little-endian 32-bit words.
using System;

namespace Quelvix
{
    internal static class GuidWords
    {
        internal static uint[] Of(Guid guid)
        {
            byte[] bytes = guid.ToByteArray();
            var words = new uint[4];
            for (int w = 0; w < 4; w++)
                words[w] = (uint)(bytes[4 * w] | bytes[4 * w + 1] << 8 | bytes[4 * w + 2] << 16 | bytes[4 * w + 3] << 24);
            return words;
        }
    }
}
