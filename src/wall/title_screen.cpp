// The title screen and the first-run banner.
#include <string>

#include "doorkit/colour_codes.h"
#include "doorkit/output.h"
#include "wall/wall.h"

namespace wall {

namespace {
std::string Blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }
}  // namespace

void ShowTitle() {
  using doorkit::WriteCoded;
  using doorkit::WriteCodedLn;
  const std::string margin = Blanks(9);
  const std::string edge(58, '-');

  WriteCodedLn("@CLS@@X07  .      *         .          .       *        .         .      *     .");
  WriteCodedLn("@X01" + margin + "." + edge + ".");
  WriteCoded("@X01" + margin + "|");
  WriteCoded("@X09    ~ a one-liner wall for everyone who calls here ~      ");
  WriteCodedLn("@X01|");
  WriteCoded("@X01" + margin + "|");
  WriteCoded("@X08 - - - - - - - - - - - - - - - - - - - - - - - - - - - - -");
  WriteCodedLn("@X01|");
  // The title, one colour per letter.
  WriteCoded("@X01" + margin + "|" + Blanks(16));
  WriteCoded("@X09V   @X03O   @X02R   @X06L   @X04I   @X05T   @X07H");
  WriteCodedLn(Blanks(17) + "@X01|");
  WriteCodedLn("@X01" + margin + "`" + edge + "'");

  for (int i = CentrePad(CreditLine); i >= 1; --i) WriteCoded(" ");
  WriteCodedLn("@X11@X16" + CreditLine);

  WriteCodedLn("@X08" + Blanks(6) + "@X05" + std::string(28, '_') + "@X07(oo)@X05" +
               std::string(28, '_') + "@X08  ");
  WriteCodedLn("@X08" + Blanks(6) + "@X07-=-=-=-=-=-=-=-=-=-=-=-=-=-=@X05\\/\\/@X07=-=-=-=-=-=-=-=-=-=-=-=-=-=-@X08..");
  WriteCoded(" ");
}

void ShowBanner() {
  using doorkit::WriteCodedLn;
  WriteCodedLn("@X07 ");
  WriteCodedLn("@X07 ");
  WriteCodedLn("@X07          nOBODY hAS wRITTEN oN tHIS wALL yET - bE tHE fIRST!");
  WriteCodedLn("@X07              @X06 ____ ____ ____ ____ ____ ____ ____ ____ ____");
  WriteCodedLn("@X07              @X06|____|____|____|____|____|____|____|____|____|");
  WriteCodedLn("@X07              @X06|__|____|____|____|____|____|____|____|____|_|");
  WriteCodedLn("@X07              @X06|____|____|____|____|____|____|____|____|____|");
  WriteCodedLn("@X07              @X06|__|____|____|____|____|____|____|____|____|_|");
  WriteCodedLn("@X07              @X06|____|____|____|____|____|____|____|____|____|");
  WriteCodedLn("@X07                    @X0Fvorlith @X07- the one-liner wall");
  WriteCodedLn(" ");
}

}  // namespace wall
