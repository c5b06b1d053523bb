// The window's one refresh: measure the scene, write the value labels, repaint the sprites.

#include "app/tfrmvortelle.h"
#include "scene/formatvalue.h"
#include "scene/measure.h"

void TfrmVortelle::UpdateScene()
{
    lbCamRot->setText(FormatValue(Load(CamRot)));
    lbSrcRot->setText(FormatValue(Load(SrcRot)));

    const Measurement measured = MeasureScene(SpriteCentre(imSrc->geometry()),
                                              SpriteCentre(imCam->geometry()), Load(CamRot));
    Store(Distance, measured.Distance);
    lbDistance->setText(FormatValue(Load(Distance)));
    Store(RelAngle, measured.RelAngle);
    lbRelative->setText(FormatValue(Load(RelAngle)));

    DrawSprite(imCam, Load(CamRot));
    DrawSprite(imSrc, Load(SrcRot));
}
