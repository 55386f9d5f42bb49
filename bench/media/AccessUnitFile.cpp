#include "AccessUnitFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

int AccessUnitFile::load(const std::string& path, int frameRate)
{
    m_units.clear();
    m_bytes = 0;
    const AVInputFormat* format = av_find_input_format("h264");
    if (!format)
        return -1;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "framerate", frameRate, 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, path.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
        return -1;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(context, packet) >= 0) {
        if (packet->size > 0) {
            Unit unit;
            unit.data.assign(packet->data, packet->data + packet->size);
            unit.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            m_bytes += unit.data.size();
            m_units.push_back(std::move(unit));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return m_units.empty() ? -1 : 0;
}
