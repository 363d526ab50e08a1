// The assembly's identity. Its version is the native library's, which the
// build writes into a file of its own from the top CMakeLists.txt.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net")]
[assembly: AssemblyDescription("The Quelvix library for .NET: device list, pipe transfers, vendor requests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: ComVisible(false)]
// The simulated devices reset the library's state under its thread rules.
// Both assemblies are signed with bindings/dotnet/Quelvix.snk; this is its
// public key (sn -p Quelvix.snk key.pub && sn -tp key.pub).
[assembly: InternalsVisibleTo("Quelvix.Net.Testing, PublicKey="
    + "002400000480000094000000060200000024000052534131000400000100010019455906830b280bfcdde97f2174d418a5d87729a9e08fb12afec415caf7dafc52b0236199baba807c6ac80f2542e9f3053fe37f210877e19e6e486eea09f13cc794065eb9ec76009ca13704ee0173c9a975322acf9c72421e41dd40b81ff7e10bfbbb19a27fffc90b88671a88f793d5c6c6e10478db62f47da95111c933a190")]
// The tests check the facts and the declarations against the headers.
[assembly: InternalsVisibleTo("Quelvix.Net.Tests, PublicKey="
    + "002400000480000094000000060200000024000052534131000400000100010019455906830b280bfcdde97f2174d418a5d87729a9e08fb12afec415caf7dafc52b0236199baba807c6ac80f2542e9f3053fe37f210877e19e6e486eea09f13cc794065eb9ec76009ca13704ee0173c9a975322acf9c72421e41dd40b81ff7e10bfbbb19a27fffc90b88671a88f793d5c6c6e10478db62f47da95111c933a190")]
