#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace velkor::test {

// From now on every change of the model is checked against what views rely on (indexes, parents,
// row counts before and after, data types per role); a fault ends the run with the tester's message.
// The tester goes with the model; a model already watched gets no second one.
inline void checkModel(QAbstractItemModel* model)
{
    if (model && !model->findChild<QAbstractItemModelTester*>(QString(), Qt::FindDirectChildrenOnly))
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

} // namespace velkor::test
