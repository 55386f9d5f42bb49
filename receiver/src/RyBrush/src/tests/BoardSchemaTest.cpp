#include "RyBoardActions.h"
#include "ryboard.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

namespace {

// "name:number:type" for every field, in declaration order.
std::string layout(const Descriptor* d)
{
    std::string out;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (!out.empty())
            out += ' ';
        out += f->name() + ':' + std::to_string(f->number()) + ':' +
               (f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->name()
                : f->type() == FieldDescriptor::TYPE_ENUM  ? f->enum_type()->name()
                                                           : f->type_name());
        if (f->is_repeated())
            out += "[]";
    }
    return out;
}

TEST(BoardSchema, MessagesHaveTheWireLayout)
{
    const std::map<std::string, std::string> expected = {
        {"PenData", "mousetype:1:int32 width:2:double x:3:double y:4:double id:5:int32 color:6:string "
                    "uuid:7:string pen:8:bool"},
        {"MoveData", "x:1:double y:2:double uuid:3:string"},
        {"HandData", "x:1:double y:2:double scale:3:double centerx:4:double centery:5:double"},
        {"EraserData", "mousetype:1:int32 x:2:double y:3:double width:4:double id:5:int32"},
        {"DeleteData", "uuid:1:string"},
        {"ColorData", "uuid:1:string color:2:string"},
        {"CopyData", "uuid:1:string copyid:2:string x:3:double y:4:double"},
        {"FlowData", "flowtype:1:int32 x:2:double y:3:double width:4:double height:5:double color:6:string "
                     "file:7:bool uuid:8:string"},
        {"FlowChangeData", "uuid:1:string color:2:string file:3:bool text:4:string fontcolor:5:string "
                           "fontsize:6:uint32"},
        {"TableChangeData", "uuid:1:string operate:2:int32 color:3:string file:4:bool row:5:uint32 "
                            "colume:6:uint32 text:7:string fontcolor:8:string fontsize:9:uint32"},
        {"PixmapData", "uuid:1:string url:2:string x:3:double y:4:double"},
        {"IconData", "icontype:1:int32 uuid:2:string x:3:double y:4:double"},
        {"BackgroundData", "operate:2:int32 color:3:string bmpurl:4:string stripe:5:int32"},
        {"OneAction", "actiontype:1:ActionType vwidth:2:int32 vheight:3:int32 time:4:int64 pendata:5:PenData "
                      "movedata:6:MoveData handdata:7:HandData deletedata:8:DeleteData colordata:9:ColorData "
                      "copydata:10:CopyData eraserdata:11:EraserData data:12:string flowdata:13:FlowData "
                      "flowchangedata:14:FlowChangeData tablechangedata:15:TableChangeData "
                      "pixmapdata:16:PixmapData icondata:17:IconData backgrounddata:18:BackgroundData"},
        {"Actions", "data:1:OneAction[] senderId:2:string"},
    };
    const auto* file = ryboard::Actions::descriptor()->file();
    EXPECT_EQ(file->package(), "ryboard");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    ASSERT_EQ(file->message_type_count(), 15);
    const char* order[] = {"PenData",    "MoveData",        "HandData",        "EraserData", "DeleteData",
                           "ColorData",  "CopyData",        "FlowData",        "FlowChangeData",
                           "TableChangeData", "PixmapData", "IconData",        "BackgroundData",
                           "OneAction",  "Actions"};
    for (int i = 0; i < 15; ++i) {
        const Descriptor* d = file->message_type(i);
        EXPECT_EQ(d->name(), order[i]);
        EXPECT_EQ(layout(d), expected.at(d->name())) << d->name();
    }
    const Descriptor* one = ryboard::OneAction::descriptor();
    ASSERT_EQ(one->oneof_decl_count(), 1);
    EXPECT_EQ(one->oneof_decl(0)->name(), "test_oneof");
    EXPECT_EQ(one->oneof_decl(0)->field_count(), 14);

    const char* kinds[] = {"Move",       "Hand",        "Pen",  "Eraser",     "Delete", "Flow",
                           "Pixmap",     "Color",       "Copy", "ClearItems", "FlowChange",
                           "TableChange", "Icon",       "Background", "Undo", "Redo", "Select"};
    const auto* type = ryboard::OneAction_ActionType_descriptor();
    ASSERT_EQ(type->value_count(), 17);
    for (int v = 0; v < 17; ++v)
        EXPECT_EQ(type->FindValueByNumber(v)->name(), kinds[v]);
}

// Sets every field of m to a value other than its default; n varies them.
void fillEveryField(Message* m, int n)
{
    const Reflection* r = m->GetReflection();
    const Descriptor* d = m->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->containing_oneof() || f->is_repeated())
            continue;
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, -(n + i + 1)); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, 4000000000u - i); break;
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, 4102444800123LL + n); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, 1234.5625 + n + i); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, true); break;
        case FieldDescriptor::CPPTYPE_STRING: r->SetString(m, f, f->name() + "-\xc3\xa9-" + std::to_string(n)); break;
        case FieldDescriptor::CPPTYPE_ENUM: r->SetEnumValue(m, f, 1 + n % 16); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: fillEveryField(r->MutableMessage(m, f), n); break;
        default: FAIL() << f->full_name();
        }
    }
}

void expectSame(const Message& a, const Message& b, const std::string& what)
{
    std::string diff;
    MessageDifferencer d;
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(a, b)) << what << ": " << diff;
}

TEST(BoardSchema, EveryPayloadRoundTripsThroughBinaryAndJson)
{
    const Descriptor* one = ryboard::OneAction::descriptor();
    const auto* oneof = one->oneof_decl(0);
    ryboard::Actions batch;
    batch.set_senderid("6f1c2f7e-0b7e-4c5e-9f55-3d8f3f2f2a11");
    for (int i = 0; i < oneof->field_count(); ++i) {
        const FieldDescriptor* payload = oneof->field(i);
        ryboard::OneAction action;
        fillEveryField(&action, i);
        const Reflection* r = action.GetReflection();
        if (payload->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
            fillEveryField(r->MutableMessage(&action, payload), i);
        else
            r->SetString(&action, payload, "{\"uuid\":\"x\"}");
        ASSERT_TRUE(r->HasField(action, payload));

        std::string bytes;
        ASSERT_TRUE(action.SerializeToString(&bytes));
        ryboard::OneAction back;
        ASSERT_TRUE(back.ParseFromString(bytes));
        expectSame(action, back, "binary " + payload->name());

        const std::string json = RyBoardActions::toJson(action);
        ryboard::OneAction fromJson;
        ASSERT_TRUE(RyBoardActions::fromJson(json, &fromJson)) << json;
        expectSame(action, fromJson, "json " + payload->name());
        // JSON names are the field names as they stand; enums go by name.
        EXPECT_NE(json.find("\"" + payload->name() + "\":"), std::string::npos) << json;
        EXPECT_NE(json.find("\"actiontype\":\"" + ryboard::OneAction_ActionType_Name(action.actiontype()) + "\""),
                  std::string::npos)
            << json;
        if (payload->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            const Descriptor* p = payload->message_type();
            for (int k = 0; k < p->field_count(); ++k)
                EXPECT_NE(json.find("\"" + p->field(k)->name() + "\":"), std::string::npos)
                    << p->field(k)->full_name() << " in " << json;
        }
        *batch.add_data() = action;
    }
    std::string bytes;
    ASSERT_TRUE(batch.SerializeToString(&bytes));
    ryboard::Actions back;
    ASSERT_TRUE(back.ParseFromString(bytes));
    expectSame(batch, back, "batch");
    EXPECT_EQ(back.data_size(), 14);
    ryboard::Actions fromJson;
    ASSERT_TRUE(RyBoardActions::fromJson(RyBoardActions::toJson(batch), &fromJson));
    expectSame(batch, fromJson, "batch json");
}

TEST(BoardSchema, DefaultValuesAreLeftOut)
{
    ryboard::Actions empty;
    EXPECT_EQ(empty.SerializeAsString(), "");
    EXPECT_EQ(RyBoardActions::toJson(empty), "{}");
    ryboard::Actions parsed;
    ASSERT_TRUE(parsed.ParseFromString(""));
    EXPECT_EQ(parsed.data_size(), 0);

    ryboard::OneAction action; // Move (0), sizes 0, time 0
    action.mutable_pendata();  // a payload with every field at its default
    EXPECT_EQ(RyBoardActions::toJson(action), "{\"pendata\":{}}");
    ryboard::PenData pen;
    pen.set_x(0);
    pen.set_width(2.5);
    pen.set_color("");
    EXPECT_EQ(RyBoardActions::toJson(pen), "{\"width\":2.5}");
    EXPECT_EQ(pen.SerializeAsString().size(), 9u) << "only width is written";
}

TEST(BoardSchema, EdgeCasesOfTheGeneratedClasses)
{
    // A Pen action whose oneof holds another payload reads an empty PenData.
    ryboard::OneAction action;
    action.set_actiontype(ryboard::OneAction::Pen);
    action.mutable_movedata()->set_x(5);
    EXPECT_EQ(action.test_oneof_case(), ryboard::OneAction::kMovedata);
    EXPECT_EQ(action.pendata().x(), 0);
    EXPECT_FALSE(action.pendata().pen());
    // Setting one payload clears the other.
    action.mutable_pendata()->set_y(3);
    EXPECT_FALSE(action.has_movedata());
    EXPECT_EQ(action.movedata().x(), 0);

    // time beyond 2^31 ms survives.
    action.set_time(1700000000123LL);
    ryboard::OneAction back;
    ASSERT_TRUE(back.ParseFromString(action.SerializeAsString()));
    EXPECT_EQ(back.time(), 1700000000123LL);

    // Unknown field numbers are kept; BackgroundData has no field 1.
    ryboard::BackgroundData bg;
    const std::string withField1 = std::string("\x08\x07", 2) + std::string("\x10\x03", 2);
    ASSERT_TRUE(bg.ParseFromString(withField1));
    EXPECT_EQ(bg.operate(), 3);
    EXPECT_EQ(bg.GetReflection()->GetUnknownFields(bg).field_count(), 1);
    EXPECT_EQ(bg.SerializeAsString(), std::string("\x10\x03\x08\x07", 4)) << "written again after the known fields";
    ryboard::PenData pen;
    ASSERT_TRUE(pen.ParseFromString(std::string("\xf8\x01\x2a", 3) + std::string("\x40\x01", 2)));
    EXPECT_TRUE(pen.pen());
    EXPECT_EQ(pen.GetReflection()->GetUnknownFields(pen).field_count(), 1);
}

TEST(BoardSchema, BadInputFailsAsAWhole)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case bad[] = {
        {"cut short", std::string("\x0a\x05\x08\x02", 4)},
        {"string not UTF-8", std::string("\x12\x02\xff\xfe", 4)},
        {"nested string not UTF-8", std::string("\x0a\x05\x2a\x03\x32\x01\xc3", 7)},
        {"bad wire type", std::string("\x0f", 1)},
    };
    for (const Case& c : bad) {
        ryboard::Actions a;
        EXPECT_FALSE(a.ParseFromString(c.bytes)) << c.what;
    }

    ryboard::PenData pen;
    pen.set_x(7);
    const char* badJson[] = {
        "{\"x\":1,\"unknown\":2}", "{\"x\":\"one\"}", "{\"id\":1.5}", "{\"pen\":5}", "{\"pen\":[true]}",
        "not json", "{\"x\":2}}",
    };
    for (const char* json : badJson) {
        EXPECT_FALSE(RyBoardActions::fromJson(json, &pen)) << json;
        EXPECT_EQ(pen.x(), 7) << "left unchanged: " << json;
    }
}

} // namespace
